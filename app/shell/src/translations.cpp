/*
 * Switches the language of the texts on screen by swapping two translators, one for Qt's own texts
 * and one for the program's, and by setting the hook through which the view code looks its texts
 * up. Three file-level variables hold what is installed now, so each call of InstallTranslations
 * first undoes the previous one. StartLanguage chooses from the saved setting and the locale name
 * of the environment.
 */
#include "shell/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include "view/translate.h"

namespace korvex::shell {

namespace {

QTranslator* g_qt = nullptr;
QTranslator* g_program = nullptr;
view::Language g_language = view::Language::Japanese;

std::string QtTranslate(const char* context, const char* source) {
    return QCoreApplication::translate(context, source).toStdString();
}

// Takes the pointer by reference so that the global is null afterwards. A null one is skipped,
// which covers the first install and a load that failed.
void Remove(QTranslator*& translator) {
    if (translator != nullptr) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
}

// Parented to the application, so it lives as long as the texts it translates.
QTranslator* Load(const QString& name, const QString& folder) {
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(name, folder)) {
        delete t;
        return nullptr;
    }
    QCoreApplication::installTranslator(t);
    return t;
}

}  // namespace

std::string MessagesLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        // A variable set to an empty string counts as unset: with LC_ALL empty and
        // LANG=ja_JP.UTF-8 the result is ja_JP.UTF-8.
        if (!value.isEmpty()) {
            return value.toStdString();
        }
    }
#ifdef Q_OS_UNIX
    return {};  // nothing set: the C locale
#else
    return QLocale::system().name().toStdString();
#endif
}

view::Language StartLanguage(const QSettings& profile) {
    return view::ChosenLanguage(
        profile.value(QString::fromLatin1(kLanguageKey)).toString().toStdString(),
        MessagesLocaleName());
}

QString QtTranslationsFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

InstalledTranslations InstallTranslations(view::Language language) {
    Remove(g_qt);
    Remove(g_program);
    g_language = language;
    const bool english = language == view::Language::English;
    InstalledTranslations installed;
    g_qt = Load(english ? QStringLiteral("qtbase_en") : QStringLiteral("qtbase_ja"),
                QtTranslationsFolder());
    // Qt's texts are English in the code: without its English file they are still English.
    installed.qt = g_qt != nullptr || english;
    if (english) {
        g_program = Load(QStringLiteral("lumivane_en"), QStringLiteral(":/lumivane/translations"));
        installed.program = g_program != nullptr;
        // Set even when the catalogue did not load: translate() then returns the source text,
        // which is Japanese.
        view::SetTranslateHook(&QtTranslate);
    } else {
        // The texts are written in Japanese: nothing to look up.
        installed.program = true;
        view::SetTranslateHook(nullptr);
    }
    return installed;
}

view::Language WindowLanguage() {
    return g_language;
}

}  // namespace korvex::shell
