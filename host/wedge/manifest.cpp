/*
 * Builds the whole CSV in memory and hands it to writeWholeFile in one piece. Text that could hold
 * a separator goes through csvField, while cell numbers and control values are written bare.
 */
#include "host/wedge/manifest.h"

#include <sstream>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/commit/checked_file.h"

namespace spring::host {

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    // A quote inside the field is doubled: a"b,c comes out as "a""b,c".
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void writeManifest(const std::string& path, const WedgePlan& plan, const std::vector<ManifestRow>& rows,
                   const std::string& shownAs) {
    std::ostringstream out;
    out << "cell";
    for (const std::string& control : plan.controls) out << ',' << csvField(control);
    out << ",outputs,status,exit,error\n";
    for (std::size_t k = 0; k < plan.cells.size(); ++k) {
        const WedgeCell& cell = plan.cells[k];
        // Rows pair with cells by index. With fewer rows than cells, at() throws before the file
        // is touched.
        const ManifestRow& row = rows.at(k);
        out << cell.number;
        for (double value : cell.values) out << ',' << shortest(value);
        std::string outputs;
        for (const std::string& output : row.outputs) outputs += (outputs.empty() ? "" : ";") + output;
        out << ',' << csvField(outputs) << ',' << (row.succeeded ? "ok" : "failed") << ',' << csvField(row.exit) << ','
            << csvField(escapeControls(row.error)) << '\n';
    }
    writeWholeFile(path, out.str(), shownAs);
}

}  // namespace spring::host
