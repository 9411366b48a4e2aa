// Tables of comma-separated values as spreadsheets write and read them: a field is quoted when it holds
// the separator, a quote or a line break, with its quotes doubled; each row knows the line it starts on.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CsvRow
{
    int line = 0; // 1 the first line of the file
    std::vector<std::string> fields;
};

struct CsvError
{
    int line = 0;
    int column = 0; // 1 the first field
    std::string text;
};

// A field as written: quoted when it needs to be.
std::string CsvField(std::string_view text, char separator = ',');
// The fields of one row, ending in CR LF.
std::string CsvLine(std::span<const std::string> fields, char separator = ',');

// Reads a whole table. A byte-order mark is skipped; the separator is the first comma or semicolon
// outside quotes on the first line (a comma when there is none); lines end in LF, CR LF or CR. False
// and where for a quote that never closes or text after a closing quote.
bool ReadCsv(std::string_view text, std::vector<CsvRow>& rows, CsvError* error);
