// The report template reader over any text. Properties: a template that
// reads is written back to a text that reads as the same template, and that
// text is stable (written again, the same bytes).

#include "reports/ReportTemplate.h"
#include "tests/fuzz/FuzzSupport.h"

ZEK_FUZZ_TARGET(data, size)
{
    reports::ReportTemplate first;
    try {
        first = reports::parseTemplate(fuzz::bytes(data, size));
    } catch (const reports::TemplateError &) {
        return;
    }
    const QByteArray written = reports::templateJson(first);
    reports::ReportTemplate second;
    try {
        second = reports::parseTemplate(written);
    } catch (const reports::TemplateError &e) {
        FUZZ_CHECK(false, e.message() + QStringLiteral("\n") + QString::fromUtf8(written));
    }
    FUZZ_CHECK(reports::templateJson(second) == written, QString::fromUtf8(written));
}
