/*
 * Keeps one progress window for the whole program in a guarded pointer that becomes null when the
 * window is destroyed, so instance() loads a fresh one after Unload or any other deletion. The
 * constructor sizes the label for twelve lines in the desktop font and moves the captions, bar and
 * Cancel down by whatever the label grew. Callers' text is kept raw in m_text, rolled by
 * RollLabelText to twelve carriage returns, and shown by showText, which drops the oldest lines
 * further when wrapping overflows the label. The Cancel action lives in its own static, so
 * setCancel works before the window exists and survives Unload.
 */
#include "state/frmProgress.h"
#include "state/SharedProcedures.h"

#include "platform/ui/Ui.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

// A QPointer rather than a raw pointer: however the window is deleted, this reads null afterwards,
// which isLoaded and setLabelText rely on.
QPointer<frmProgress> &theInstance()
{
    static QPointer<frmProgress> form;
    return form;
}

// Held apart from the window so it outlives Unload; an empty function means no Cancel is shown.
std::function<void()> &cancelOfCommand()
{
    static std::function<void()> cancel;
    return cancel;
}

// The Cancel's place under the bar, in twips.
constexpr int kCancelGap = 120;
constexpr int kCancelWidth = 1215;
constexpr int kCancelHeight = 375;

// A one-line caption 255 twips high at a fixed place; the caller moves it down by what the label
// grew.
QLabel *fixedLabel(QWidget *parent, const QString &text, int leftTwips, int topTwips,
                   int widthTwips, Qt::Alignment alignment)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(ui::twipsToPixels(leftTwips), ui::twipsToPixels(topTwips),
                       ui::twipsToPixels(widthTwips), ui::twipsToPixels(255));
    label->setAlignment(alignment);
    return label;
}

} // namespace

frmProgress &frmProgress::instance()
{
    QPointer<frmProgress> &form = theInstance();
    if (!form)
        form = new frmProgress();
    return *form;
}

bool frmProgress::isLoaded() { return !theInstance().isNull(); }

void frmProgress::Unload()
{
    delete theInstance().data();
    theInstance() = nullptr;
}

frmProgress::frmProgress(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QString());
    setModal(false);
    const int left = 120;
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("Label"));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setWordWrap(true);
    // The label holds the twelve lines the text rolls at, in whatever font
    // the desktop gives it; what lies below moves down by what it grows.
    const int labelWidth = ui::twipsToPixels(3495);
    // Twelve lines of "0" give the height that kShownLines lines need at this width in the current
    // font; the text is cleared again once measured.
    m_label->setText(QStringLiteral("0\n").repeated(kShownLines - 1) + QStringLiteral("0"));
    const int labelHeight = std::max(ui::twipsToPixels(2415), m_label->heightForWidth(labelWidth));
    m_label->clear();
    // Example: if twelve lines need more than 2415 twips' worth of pixels, the excess becomes
    // grown and the window, captions and bar all move down by it; a smaller font gives 0, since
    // the height never drops below 2415 twips.
    const int grown = labelHeight - ui::twipsToPixels(2415);
    m_label->setGeometry(ui::twipsToPixels(left), ui::twipsToPixels(120), labelWidth, labelHeight);
    m_height = ui::twipsToPixels(3480) + grown;
    setFixedSize(ui::twipsToPixels(3780), m_height);

    const int captionTop = 2640;
    const int third = 3495 / 3;
    for (QLabel *caption : {fixedLabel(this, QStringLiteral("0%"), left, captionTop, third, Qt::AlignLeft),
                            fixedLabel(this, QStringLiteral("Progress"), left + third, captionTop, third,
                                       Qt::AlignHCenter),
                            fixedLabel(this, QStringLiteral("100%"), left + 2 * third, captionTop, third,
                                       Qt::AlignRight)})
        caption->move(caption->x(), caption->y() + grown);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(ui::twipsToPixels(left), ui::twipsToPixels(2940) + grown,
                              ui::twipsToPixels(3495), ui::twipsToPixels(255));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    // Placed at m_height, just under the fixed part, so it shows only when showCancel makes the
    // window taller.
    cmdCancel->setGeometry((width() - ui::twipsToPixels(kCancelWidth)) / 2, m_height,
                           ui::twipsToPixels(kCancelWidth), ui::twipsToPixels(kCancelHeight));
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        // Disabled first so a second click cannot ask again. The function is copied before the
        // call, so it stays alive even if it calls setCancel and replaces the stored one.
        cmdCancel->setEnabled(false);
        if (const std::function<void()> cancel = cancelOfCommand())
            cancel();
    });
    showCancel();

    // Load: centred on the screen, bar at 0.
    CenterOnScreen(this);
    ProgressBar1->setValue(0);
}

void frmProgress::setCancel(std::function<void()> cancel)
{
    cancelOfCommand() = std::move(cancel);
    // With no window loaded there is nothing to resize; the constructor's showCancel picks the
    // function up when one loads.
    if (frmProgress *form = theInstance().data())
        form->showCancel();
}

void frmProgress::showCancel()
{
    const bool shown = bool(cancelOfCommand());
    cmdCancel->setVisible(shown);
    cmdCancel->setEnabled(shown);
    // With a Cancel the window grows by its height plus the gap: 375 + 120 = 495 twips.
    setFixedSize(width(), shown ? m_height + ui::twipsToPixels(kCancelHeight + kCancelGap) : m_height);
}

QString frmProgress::RollLabelText(const QString &text)
{
    constexpr int kMaxBreaks = kShownLines;
    QString result = text;
    for (;;) {
        int breaks = 0;
        int twelfth = -1;
        int thirteenth = -1;
        for (int i = 0; i < result.size(); ++i) {
            if (result[i] != QLatin1Char('\r'))
                continue;
            ++breaks;
            if (breaks == kMaxBreaks) {
                twelfth = i;
            } else if (breaks == kMaxBreaks + 1) {
                thirteenth = i;
                break;
            }
        }
        if (thirteenth < 0)
            return result;
        int rest = thirteenth + 1;
        if (rest < result.size() && result[rest] == QLatin1Char('\n'))
            ++rest;
        // Trace: thirteen lines L1 to L13, each ending in CR. The 12th CR ends L12 and the 13th
        // ends L13, so the text becomes CR, L13, CR LF with nothing after: two CRs, and the next
        // pass returns it. Each pass drops everything before the 12th CR, so a longer text shrinks
        // pass by pass.
        result = result.mid(twelfth, thirteenth - twelfth) + QStringLiteral("\r\n") + result.mid(rest);
    }
}

void frmProgress::setLabelText(const QString &text)
{
    m_text = text;
    showText();
    // Let the window repaint before the text is looked at; a handler that runs
    // meanwhile may set the text again, and the latest text is the one rolled.
    // It may also unload the window: then there is nothing left to roll.
    QCoreApplication::processEvents();
    // A handler run by processEvents may have unloaded the window; then theInstance no longer
    // points here and no member may be touched.
    if (theInstance().data() != this)
        return;
    // Rolls m_text as it stands now, which a handler may have replaced during processEvents.
    const QString rolled = RollLabelText(m_text);
    if (rolled != m_text) {
        m_text = rolled;
        showText();
        if (isVisible())
            repaint();
    }
}

void frmProgress::showText()
{
    QString shown = m_text;
    // Both CR LF and a lone CR end a line, as RollLabelText counts them; the label itself breaks
    // only at LF.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A line wider than the label wraps and takes two of its lines: the
    // oldest lines give way, so that the newest always shows. The break
    // after the last line shows nothing.
    const bool ended = shown.endsWith(QLatin1Char('\n'));
    QString lines = ended ? shown.chopped(1) : shown;
    for (;;) {
        m_label->setText(lines);
        // Stops once the wrapped text fits the label's fixed height, or when a single line is left
        // and there is none to drop.
        if (m_label->heightForWidth(m_label->width()) <= m_label->height() || !lines.contains(QLatin1Char('\n')))
            break;
        lines.remove(0, lines.indexOf(QLatin1Char('\n')) + 1);
    }
    if (ended)
        m_label->setText(lines + QLatin1Char('\n'));
}
