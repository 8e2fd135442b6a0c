#include "shell/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace korvex::shell {

QString QtTranslationsFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QTranslator* InstallQtTranslations() {
    // Parented to the application, so it lives as long as the texts it translates.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(QLocale(QString::fromLatin1(kWindowLanguage)), QStringLiteral("qtbase"),
                  QStringLiteral("_"), QtTranslationsFolder())) {
        delete qt;
        return nullptr;
    }
    QCoreApplication::installTranslator(qt);
    return qt;
}

}  // namespace korvex::shell
