#include "app/CorvaneApplication.h"

#include "common/AppTexts.h"

#include <QMessageBox>

#include <exception>

namespace corvane {

CorvaneApplication::CorvaneApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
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
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok);
    box.exec();
}

} // namespace corvane
