#include "app/CorvaneApplication.h"

#include "app/WindowDialogs.h"
#include "common/AppTexts.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>

namespace corvane {

CorvaneApplication::CorvaneApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // The program speaks Russian whatever the desktop's language, so Qt's own
    // buttons and dialogs (Yes/No, the file dialog) do too, where Qt's
    // translations are installed.
    auto *qtTexts = new QTranslator(this);
    if (qtTexts->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
    else
        delete qtTexts;
}

bool CorvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showErrorReport(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        // Not an error object of ours: shown with an empty text.
        showErrorReport(QString());
    }
    return false;
}

CorvaneApplication::ErrorReport &CorvaneApplication::errorReport()
{
    static ErrorReport report;
    return report;
}

void CorvaneApplication::setErrorReport(ErrorReport report)
{
    errorReport() = std::move(report);
}

void CorvaneApplication::showErrorReport(const QString &text)
{
    if (errorReport()) {
        errorReport()(text);
        return;
    }
    // The window's own error box: the error's text shown as text.
    WindowDialogs().messageBox(text, applicationTitle(), Frontend::Icon::Error);
}

} // namespace corvane
