/*
 * Writes and reads comma-separated tables. CsvLine joins a row's fields with CsvField, which
 * quotes a field only when it must, and ends it in CR LF. ReadCsv skips a leading byte-order mark,
 * picks one separator for the whole text from its first line, then walks the text one character at
 * a time into rows of fields. A quoted field may span several lines, so a line counter runs beside
 * the position and each row records the physical line it starts on. A failure stops the read at
 * once and, when asked, reports the line, the field and the reason.
 */
#include "exchange/CsvTable.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Every quote flips the state, so a doubled quote inside a quoted field flips twice and stays
// quoted; the first line break outside quotes ends the search. Example: `"a,b";c` gives ';'
// because the comma lies inside quotes.
char Separator(std::string_view text)
{
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted && (c == ',' || c == ';'))
            return c;
    }
    return ',';
}

} // namespace

std::string CsvField(std::string_view text, char separator)
{
    // Example: `say "hi"` holds a quote, so it is written as `"say ""hi"""`; `plain` is written as
    // it is.
    if (text.find_first_of(std::string{'"', '\r', '\n', separator}) == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvLine(std::span<const std::string> fields, char separator)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += separator;
        line += CsvField(fields[i], separator);
    }
    line += "\r\n";
    return line;
}

bool ReadCsv(std::string_view text, std::vector<CsvRow>& rows, CsvError* error)
{
    rows.clear();
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    const char separator = Separator(text);
    auto fail = [&](int line, int column, std::string why) {
        if (error)
            *error = {line, column, std::move(why)};
        return false;
    };
    int line = 1;
    std::size_t i = 0;
    // Empty text gives no rows, and a final line break ends the loop without adding an empty row;
    // a blank line in the middle still gives a row with one empty field.
    while (i < text.size()) {
        CsvRow row;
        row.line = line;
        std::string field;
        bool rowEnded = false;
        while (!rowEnded) {
            const int column = static_cast<int>(row.fields.size()) + 1;
            if (i < text.size() && text[i] == '"') {
                const int opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size())
                        return fail(opened, column, "the quote opened here never closes");
                    const char c = text[i++];
                    if (c == '"') {
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    // Counts line breaks inside the quotes so that later rows keep their physical
                    // line numbers; CR LF is counted once, at its LF, and a lone CR counts on its
                    // own.
                    if (c == '\n' || (c == '\r' && (i >= text.size() || text[i] != '\n')))
                        ++line;
                    field += c;
                }
                // Only a separator, a line end or the end of the text may follow a closing quote:
                // `"ab"c` fails here.
                if (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r')
                    return fail(line, column, "text follows the closing quote");
            } else {
                while (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r')
                    field += text[i++];
            }
            row.fields.push_back(std::move(field));
            field.clear();
            if (i >= text.size()) {
                rowEnded = true;
            } else if (text[i] == separator) {
                ++i;
            } else {
                // CR LF, LF or CR.
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                ++i;
                ++line;
                rowEnded = true;
            }
        }
        rows.push_back(std::move(row));
    }
    return true;
}
