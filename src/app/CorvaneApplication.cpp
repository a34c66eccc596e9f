#include "app/CorvaneApplication.h"

#include "app/WindowDialogs.h"
#include "common/AppTexts.h"
#include "common/Language.h"

#include <exception>

namespace corvane {

CorvaneApplication::CorvaneApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // The user's language (chosen at start from the environment; see
    // common/Language.h): the program's texts, and Qt's own buttons and
    // dialogs (Yes/No, the file dialog) in Russian.
    installLanguage();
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
