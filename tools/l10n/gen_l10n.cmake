# qv_l10n_generate(): runs gen_l10n.py at build time whenever the message data or the script changes.
#
#   qv_l10n_generate(DATA_DIR <dir with schema.json and <language>.json>
#                    OUTPUT_DIR <dir ending in /l10n; add its parent to the include path>
#                    LANGUAGES <code>...
#                    CATALOGUE_SOURCES <var>          # app_localizations.h and one .cpp per language
#                    TEST_SUPPORT_SOURCES <var>)      # forEachMessage and plural forms, for tests
#
# The outputs must be added to a target of the directory that calls this.

set(QV_L10N_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/gen_l10n.py)
# The script needs only the standard library; the system interpreter is the one every machine has.
set(QV_L10N_PYTHON /usr/bin/python3)

function(qv_l10n_generate)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "DATA_DIR;OUTPUT_DIR;CATALOGUE_SOURCES;TEST_SUPPORT_SOURCES" "LANGUAGES")

  set(inputs ${arg_DATA_DIR}/schema.json)
  set(catalogue ${arg_OUTPUT_DIR}/app_localizations.h)
  foreach(language IN LISTS arg_LANGUAGES)
    list(APPEND inputs ${arg_DATA_DIR}/${language}.json)
    list(APPEND catalogue ${arg_OUTPUT_DIR}/app_localizations_${language}.cpp)
  endforeach()
  set(support
    ${arg_OUTPUT_DIR}/app_localizations_test_support.h
    ${arg_OUTPUT_DIR}/app_localizations_test_support.cpp)
  list(JOIN arg_LANGUAGES "," languages)

  add_custom_command(
    OUTPUT ${catalogue} ${support}
    COMMAND ${QV_L10N_PYTHON} ${QV_L10N_GENERATOR}
            --schema ${arg_DATA_DIR}/schema.json --data-dir ${arg_DATA_DIR}
            --languages ${languages} --out-dir ${arg_OUTPUT_DIR}
    DEPENDS ${QV_L10N_GENERATOR} ${inputs}
    COMMENT "Generating the message catalogue from ${arg_DATA_DIR}"
    VERBATIM)

  set(${arg_CATALOGUE_SOURCES} ${catalogue} PARENT_SCOPE)
  set(${arg_TEST_SUPPORT_SOURCES} ${support} PARENT_SCOPE)
endfunction()
