// Qt's own texts on the program's boxes: the standard buttons of its
// warnings and questions. Listed so that lupdate carries them into the
// program's catalogues, whose translator then serves Qt as it serves the
// program (Qt's own catalogues are not installed with it).
#include <QtGlobal>

namespace views {

extern const char* const kQtButtonTexts[];
const char* const kQtButtonTexts[] = {
    QT_TRANSLATE_NOOP("QPlatformTheme", "OK"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "Cancel"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "&Yes"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "&No"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "Close"),
    // Under a GNOME session Qt takes these from its GNOME theme instead.
    QT_TRANSLATE_NOOP("QGnomeTheme", "&OK"),
    QT_TRANSLATE_NOOP("QGnomeTheme", "&Cancel"),
    QT_TRANSLATE_NOOP("QGnomeTheme", "&Close"),
};

} // namespace views
