// mktemplates <folder>: writes the template databases and export-proto.ini that ship
// in the program folder.

#include "templates/TemplateWriter.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: mktemplates <folder>\n";
        return 2;
    }
    QString error;
    if (!templates::writeAllTemplates(args.at(1), &error)) {
        err << "mktemplates: " << error << "\n";
        return 1;
    }
    return 0;
}
