#pragma once
// The detailed log's view as assistive technology sees it: a read-only,
// multi-line text with a text interface, as a read-only plain-text view is.
#include <QAccessibleInterface>
#include <QString>

class QObject;

namespace kestrune {

// The accessibility factory for the view's class; installed once by the view.
QAccessibleInterface* detailed_log_accessible(const QString& class_name, QObject* object);

}  // namespace kestrune
