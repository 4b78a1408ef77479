// What spreadsheets do to the texts of a CSV file: the form they keep as text, and the
// conversions they make of the rest, told apart from what a person types.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sondrix::cli {

// The header row export writes, and the one of its spreadsheet form.
inline constexpr std::string_view kCsvHeader = "path,size,text,version\r\n";
inline constexpr std::string_view kSpreadsheetHeader =
    "\"=\"\"path\"\"\",size,\"=\"\"text\"\"\",\"=\"\"version\"\"\"\r\n";

// `text` as a formula whose result is that text, ="..." with its quotes doubled: LibreOffice
// and Excel show and save it as the text, never as a number, a date or a formula's result.
std::string SpreadsheetText(std::string_view text);

// The text of a field in SpreadsheetText's form, or nullopt when `field` is not in it.
std::optional<std::string> FromSpreadsheetText(std::string_view field);

// Whether `after` is what a spreadsheet makes of the text `before` when it opens and saves a
// CSV file, rather than an edit: the same number written another way ("007" -> "7",
// "0.10" -> "0.1", "+5" -> "5", "1,000" -> "1000", "(5)" -> "-5", "$5" -> "5" or "$5.00",
// "1e3" -> "1000" or "1.00E+03", "5%" -> "5.00%"), a number of more than 15 digits rounded to a
// spreadsheet's precision, TRUE or FALSE put in capitals, a date or time written in a spreadsheet's
// form with the same numbers
// ("1/2" -> "01/02/2026", "12:30" -> "12:30:00 PM", "Jan 2" -> "1/2/2026"), or a formula's
// result (a number, TRUE/FALSE or an error value) where `before` began with =, +, - or @.
// The reason, naming both texts, or nullopt.
std::optional<std::string> SpreadsheetChange(std::string_view before, std::string_view after);

}  // namespace sondrix::cli
