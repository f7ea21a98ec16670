// mkreports <folder>: writes the report templates that ship in the program
// folder's Reports folder.

#include "reports/ShippedReports.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: mkreports <folder>\n";
        return 2;
    }
    QString error;
    if (!reports::writeShippedReports(args.at(1), &error)) {
        err << "mkreports: " << error << "\n";
        return 1;
    }
    return 0;
}
