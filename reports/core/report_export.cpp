#include "reports/core/report_export.h"

#include "reports/core/atomic_file.h"
#include "reports/core/html_report.h"
#include "reports/core/json_report.h"
#include "reports/core/text_report.h"

#include <QDir>

#include <new>

namespace kestrune {
namespace {

// Qt's own file messages ("No such file or directory") leave the file out;
// the operator needs to see which one failed.
QString naming_the_file(const QString& message, const QString& file_name) {
    return message + QStringLiteral(": '") + QDir::toNativeSeparators(file_name) + u'\'';
}

}  // namespace

QString not_enough_memory_for_report() {
    return QStringLiteral("not enough memory for the report beside the packets held");
}

ReportFormat report_format_for(const QString& file_name) {
    if (file_name.endsWith(QLatin1String(".json"))) return ReportFormat::Json;
    if (file_name.endsWith(QLatin1String(".html"))) return ReportFormat::Html;
    return ReportFormat::Text;
}

std::optional<QString> write_report_file(const QString& file_name,
                                         const std::function<void(QIODevice&)>& write) {
    if (auto failure = write_file_atomically(file_name, QIODevice::Text, write))
        return naming_the_file(*failure, file_name);
    return std::nullopt;
}

std::optional<QString> export_report(const QString& file_name, const ReportSnapshot& snapshot) {
    ReportProgress unwatched;
    return export_report(file_name, snapshot, unwatched);
}

std::optional<QString> export_report(const QString& file_name, const ReportSnapshot& snapshot,
                                     ReportProgress& progress) {
    try {
        switch (report_format_for(file_name)) {
        case ReportFormat::Json:
            // Made as it is written: the text of the report value's dump(2),
            // without the value itself.
            return write_report_file(file_name,
                                     [&](QIODevice& d) { write_json_report(snapshot, d, progress); });
        case ReportFormat::Html:
            return write_report_file(file_name,
                                     [&](QIODevice& d) { write_html_report(snapshot, d, progress); });
        case ReportFormat::Text:
            return write_report_file(file_name,
                                     [&](QIODevice& d) { write_text_report(snapshot, d, progress); });
        }
    } catch (const std::bad_alloc&) {
        // The one failure the writer passes on; every other, a stop
        // included, comes back as its message. What is held may leave too
        // little memory beside it (the window has a bound, not the report):
        // a failed export, never the end.
        return not_enough_memory_for_report();
    }
    return std::nullopt;
}

}  // namespace kestrune
