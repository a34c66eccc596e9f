#pragma once

#include <QApplication>

#include <functional>

namespace corvane {

// The application object: an error that escapes an event handler ends that
// handler only; it is shown by the default error report and the program
// goes on running.
class CorvaneApplication : public QApplication
{
public:
    using ErrorReport = std::function<void(const QString &text)>;

    CorvaneApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // A message box with the application title and the error's own text.
    static void showErrorReport(const QString &text);
    // Tests replace the box with a recorder.
    static void setErrorReport(ErrorReport report);

private:
    static ErrorReport &errorReport();
};

} // namespace corvane
