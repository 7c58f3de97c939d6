# The message catalogue, generated from the message data in src/l10n (schema.json and one file per
# language) and compiled into quorvanth_app. Included from apps/desktop/CMakeLists.txt after
# quorvanth_app is defined; the generated headers are included as "l10n/app_localizations.h".
include(${CMAKE_CURRENT_LIST_DIR}/gen_l10n.cmake)

# A build may point at another copy of the data (QV_L10N_DATA_DIR) to try out texts.
if(NOT DEFINED QV_L10N_DATA_DIR)
  set(QV_L10N_DATA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/l10n)
endif()

qv_l10n_generate(
  DATA_DIR ${QV_L10N_DATA_DIR}
  OUTPUT_DIR ${CMAKE_BINARY_DIR}/generated/l10n
  LANGUAGES en es fr it ja nl pt zh
  CATALOGUE_SOURCES qv_l10n_catalogue_sources
  TEST_SUPPORT_SOURCES qv_l10n_test_support_sources)

target_sources(quorvanth_app PRIVATE ${qv_l10n_catalogue_sources})
target_include_directories(quorvanth_app PUBLIC ${CMAKE_BINARY_DIR}/generated)
# The catalogue alone, for a target that reads the settings' declarations (their
# rows' texts) without the app: the settings decoder's fuzz target.
add_custom_target(quorvanth_l10n_catalogue DEPENDS ${qv_l10n_catalogue_sources})

# What the l10n tests link besides the app: forEachMessage, the plural forms, and ICU, whose plural
# rules are the tests' oracle (the app itself has no use for ICU).
find_package(ICU REQUIRED COMPONENTS uc i18n)
add_library(quorvanth_l10n_testing STATIC EXCLUDE_FROM_ALL ${qv_l10n_test_support_sources})
target_link_libraries(quorvanth_l10n_testing PUBLIC quorvanth_app ICU::uc ICU::i18n)
