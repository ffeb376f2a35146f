// A system file that reaches for Qt.
#include <QString>
