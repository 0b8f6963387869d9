#pragma once
// The window's two looks and the one setting that chooses between them.
// Both style sheets are made from one template and differ only in the
// colours of their palettes.
#include <QString>
#include <QVariant>

namespace kestrune {

inline const QString kDarkModeKey = QStringLiteral("dark_mode");

extern const QString kLightStyleSheet;
extern const QString kDarkStyleSheet;

// The sheet's rule for "QTextEdit", given to the detailed log's view instead
// (a style sheet names a class in a namespace with "--" for "::"): the same
// look for the log. Empty when the sheet has no such rule.
QString plain_text_view_rule(const QString& sheet);

// The theme a stored "dark_mode" value selects. Absent, and a value the
// settings file holds but Qt could not decode, both give the default (dark);
// any decodable value is read as QVariant::toBool reads it.
bool dark_mode_from_setting(const QVariant& stored);

}  // namespace kestrune
