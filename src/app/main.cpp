#include "app/CorvaneApplication.h"
#include "app/Startup.h"

#include <exception>

int main(int argc, char **argv)
{
    // Start arguments are accepted and ignored.
    corvane::CorvaneApplication app(argc, argv);
    try {
        return corvane::runUpdater(app);
    } catch (const std::exception &error) {
        corvane::CorvaneApplication::showErrorReport(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        corvane::CorvaneApplication::showErrorReport(QString());
    }
    return 0;
}
