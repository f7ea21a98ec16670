/*
 * Forwards the link's progress calls to the shared frmProgress window and its ProgressBar1; every
 * call but hide goes through frmProgress::instance().
 */
#include "link/LinkProgress.h"

#include "state/frmProgress.h"

#include <QProgressBar>

namespace linkprogress {

void show() { frmProgress::instance().show(); }
void hide()
{
    // hide reaches the window only when it is loaded.
    if (frmProgress::isLoaded())
        frmProgress::instance().hide();
}
void setLabel(const QString &text) { frmProgress::instance().setLabelText(text); }
void append(const QString &text) { frmProgress::instance().appendLabelText(text); }
void setValue(int value) { frmProgress::instance().ProgressBar1->setValue(value); }
void setMaximum(int maximum) { frmProgress::instance().ProgressBar1->setMaximum(maximum); }

} // namespace linkprogress
