/*
 * PacedConfigEditor times one configuration-editor command against the emulated unit, building on
 * PacedSite. The constructor clears the link, table-download and config-editor hooks and state,
 * and makes a ConfigStore on the unit only when the site is ok. open() puts the editor on a shown
 * host widget at the requested tab, and timeCommand() runs the whole measurement around it. The
 * destructor undoes this in reverse order.
 */
#include "bench/support/PacedConfigEditor.h"

#include "config/editor/ConfigState.h"
#include "download/TableDownload.h"
#include "link/LinkHooks.h"
#include "platform/ui/IndexTab.h"
#include "state/SharedState.h"

#include <QElapsedTimer>

namespace bench {

PacedConfigEditor::PacedConfigEditor(int baud) : PacedSite(baud)
{
    ResetLinkHooks();
    ResetTableDownloadHooks();
    ResetConfigState();
    if (ok())
        m_store = std::make_unique<unitemu::ConfigStore>(unit());
}

PacedConfigEditor::~PacedConfigEditor()
{
    // m_form is a QPointer, which goes null if the editor was already deleted, so it is closed and
    // deleted only while it still exists, and before its host widget is released.
    if (m_form) {
        m_form->close();
        delete m_form.data();
    }
    m_main.reset();
    stop();
    m_store.reset();
    ResetLinkHooks();
    ResetTableDownloadHooks();
    ResetConfigState();
}

frmConfig *PacedConfigEditor::open(int tab)
{
    if (!ok())
        return nullptr;
    m_main = std::make_unique<QWidget>();
    m_main->show();
    m_form = OpenConfigEditor(m_main.get());
    // A null form or a refused tab both give nullptr, which timeCommand() turns into -1.
    if (!m_form || !m_form->tabConfig->setCurrentTab(tab))
        return nullptr;
    FirmwareVersion = QStringLiteral("40");
    return m_form.data();
}

qint64 PacedConfigEditor::timeCommand(int tab, void (frmConfig::*command)(), qint64 offerIntervalMs, qint64 gapMs)
{
    unit().setOfferInterval(offerIntervalMs);
    unit().setGap(gapMs);
    frmConfig *form = open(tab);
    if (!form)
        return -1;
    start();
    // Counters are zeroed after start() and right before the click, so the byte and time counts
    // cover only the command.
    resetCounters();
    QElapsedTimer timer;
    timer.start();
    (form->*command)();
    const qint64 elapsedMs = timer.elapsed();
    stop();
    return elapsedMs;
}

} // namespace bench
