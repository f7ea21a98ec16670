#pragma once
// A PacedSite with the configuration editor: the unit keeps what it is sent in
// a ConfigStore, and open() shows frmConfig offscreen on a tab with the
// firmware version already known (the gate does not talk to the unit), so a
// transfer command clicked on it runs the whole conversation over the paced
// line. Fill the databases (path()) before open(); read store() after stop().

#include "bench/support/PacedSite.h"
#include "config/editor/frmConfig.h"
#include "tests/support/ConfigStore.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace bench {

class PacedConfigEditor : public PacedSite {
public:
    explicit PacedConfigEditor(int baud = 9600);
    ~PacedConfigEditor() override;

    unitemu::ConfigStore &store() { return *m_store; }
    // The editor on the tab; nullptr when it did not open or the tab refused.
    frmConfig *open(int tab);
    frmConfig *editor() const { return m_form.data(); }
    // The whole measurement of one command: the unit answering after gapMs
    // and offering the token after offerIntervalMs of quiet, the editor opened
    // on the tab, the unit started, the command clicked with the counters
    // fresh, the unit stopped. The command's time in milliseconds; -1 when
    // the editor did not open on the tab.
    qint64 timeCommand(int tab, void (frmConfig::*command)(), qint64 offerIntervalMs = 50, qint64 gapMs = 5);

private:
    std::unique_ptr<unitemu::ConfigStore> m_store;
    std::unique_ptr<QWidget> m_main;
    QPointer<frmConfig> m_form;
};

} // namespace bench
