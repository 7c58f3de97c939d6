#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace quorvanth {

class AppLocalizations;

// The languages that have a catalogue, in lookup order; English first, as the fallback.
inline constexpr QStringView kInterfaceLanguages[] = {u"en", u"es", u"fr", u"it", u"ja", u"nl", u"pt", u"zh"};

// The catalogue language of `locale`: its language subtag when one of kInterfaceLanguages (region and
// script do not count, so pt-BR is "pt" and zh-Hant is "zh"), else an empty string.
QString interfaceLanguageOf(const QLocale& locale);

// The language the interface shows. `settingsCode` is the language chosen in the settings, empty to
// follow the system; a chosen language without a catalogue ("de") shows English, not the system's
// language. Otherwise the first of `systemLanguages` (most preferred first, as
// QLocale::system().uiLanguages() gives them) that has a catalogue wins, and English when none has.
QString resolveInterfaceLanguage(const QString& settingsCode, const QStringList& systemLanguages);

// The language the interface shows for the language chosen in the settings (none or empty follows
// the system's preferred languages). The root view installs its catalogue for the pages; messages
// made away from a page (the browser's, the transfer notices) take interfaceLocalizations of the same
// setting, so every text the user reads is in one language.
QString interfaceLanguage(const std::optional<QString>& settingsCode);
const AppLocalizations& interfaceLocalizations(const std::optional<QString>& settingsCode);

} // namespace quorvanth
