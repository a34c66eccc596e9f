/*
 * Replaces characters one for one, so the text keeps its length.
 */
#include "common/VisibleText.h"

namespace corvane {

QString withVisibleControls(QString text, bool keepLayout)
{
    for (QChar &c : text) {
        // U+2028 and U+2029 break lines but are not in the control category, so they are tested
        // separately.
        const bool control = c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                          || c.category() == QChar::Separator_Paragraph;
        if (control && !(keepLayout && (c == u'\n' || c == u'\t')))
            c = u'?';
    }
    return text;
}

} // namespace corvane
