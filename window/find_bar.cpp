/*
 * Makes a PacketMatcher from the bar's mode, text and case setting, runs it over the store in a
 * BackgroundJob, and picks the packet found. A search starts from a position in the displayed
 * list, but its result comes back as a store row and is turned into a position again under the
 * filter then in force. The worker reports its progress through an atomic count, which a timer
 * shows in the status bar. Starting a search first cancels one still running.
 */
#include "window/find_bar.h"


#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace kestrune {
namespace {

constexpr int kFindMessageMs = 5000;
// The status bar's count of packets searched moves on this often.
constexpr int kProgressMs = 100;

// There is no default case, so a compiler can warn when a mode is added without its text. The last
// return serves a value outside the enum.
QString not_found_text(FindMode mode) {
    switch (mode) {
        case FindMode::DisplayFilter: return QStringLiteral("No packet matched display filter.");
        case FindMode::LayerText: return QStringLiteral("No packet contained that string in its dissected display.");
        case FindMode::FrameString: return QStringLiteral("No packet contained that string in its converted data.");
        case FindMode::FrameHex: return QStringLiteral("No packet contained those bytes.");
    }
    return {};
}

}  // namespace

FindBar::FindBar(PacketViews views)
    : _views(std::move(views)), _job(new BackgroundJob(this)), _progress(new QTimer(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mode = new QComboBox;
    // In FindMode's order.
    mode->addItems({QStringLiteral("Display filter"), QStringLiteral("String in packet details"),
                    QStringLiteral("String in packet bytes"), QStringLiteral("Hex value")});
    layout->addWidget(mode);
    text = new QLineEdit;
    text->setPlaceholderText(QStringLiteral("Find a packet"));
    layout->addWidget(text, 1);
    problem = new QLabel;
    problem->setTextFormat(Qt::PlainText);
    layout->addWidget(problem);
    case_sensitive = new QCheckBox(QStringLiteral("Case sensitive"));
    layout->addWidget(case_sensitive);
    find_button = new QPushButton(QStringLiteral("Find"));
    layout->addWidget(find_button);
    cancel_button = new QPushButton(QStringLiteral("Cancel"));
    layout->addWidget(cancel_button);

    connect(text, &QLineEdit::returnPressed, this, [this] { find_next(); });
    connect(find_button, &QPushButton::clicked, this, [this] { find_next(); });
    // While a search runs, the button ends it and leaves the bar open; otherwise it hides the bar.
    // Escape does the same in keyPressEvent().
    connect(cancel_button, &QPushButton::clicked, this, [this] {
        if (searching()) cancel();
        else hide();
    });
    connect(text, &QLineEdit::textChanged, this, &FindBar::_check_text);
    // The mode is part of the query, so the same text can be fit for one mode and not for another.
    connect(mode, &QComboBox::currentIndexChanged, this, &FindBar::_check_text);
    connect(mode, &QComboBox::currentIndexChanged, this,
            [this](int index) { case_sensitive->setEnabled(FindMode(index) != FindMode::FrameHex &&
                                                           FindMode(index) != FindMode::DisplayFilter); });
    // Filling the combo box made Display filter current before the slot above was connected, so
    // the box's first state is set by hand.
    case_sensitive->setEnabled(false);
    _progress->setInterval(kProgressMs);
    connect(_progress, &QTimer::timeout, this, [this] {
        _views.status_bar()->showMessage(QStringLiteral("Searching… %1 of %2 packets")
                                             .arg(QLocale().toString(qulonglong(_asked->load())))
                                             .arg(QLocale().toString(qulonglong(_searching_through))));
    });

    // Above the tabs, where the views it searches are.
    add_bar_above_tabs(_views, this);
}

// The job, a child object, is deleted after the bar's members, and its callback uses the bar; so
// the search is called off first.
FindBar::~FindBar() { _job->cancel(); }

bool FindBar::searching() const { return _job->running(); }

void FindBar::open() {
    show();
    text->setFocus();
    text->selectAll();
}

// The cast relies on the combo box keeping FindMode's order. The case setting is passed on even
// where its box is disabled, with the state it was left in.
FindQuery FindBar::_query() const {
    return {FindMode(mode->currentIndex()), text->text(), case_sensitive->isChecked()};
}

void FindBar::_check_text() {
    // The reason shows as the text is typed; an empty text is no problem yet.
    const auto made = PacketMatcher::make(_query());
    const auto* why = std::get_if<QString>(&made);
    problem->setText(why && !text->text().trimmed().isEmpty() ? *why : QString());
}

// With no search running this does nothing, so _find() can call it before each search without a
// needless search_ended(). When a search is replaced, its end is still signalled.
void FindBar::cancel() {
    if (!searching()) return;
    _job->cancel();
    _progress->stop();
    _views.status_bar()->clearMessage();
    emit search_ended();
}

void FindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (searching()) cancel();
        else hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FindBar::_find(bool backward) {
    // With the bar hidden, F3 opens it and, if a text is left from before, searches for that at
    // once. With no text the bar just waits for one.
    if (isHidden() || text->text().isEmpty()) {
        open();
        if (text->text().isEmpty()) return;
    }
    auto made = PacketMatcher::make(_query());
    if (auto* why = std::get_if<QString>(&made)) {
        _views.status_bar()->showMessage(*why, kFindMessageMs);
        emit search_ended();
        return;
    }
    // A running search is dropped only here, once the new query has made a matcher.
    cancel();
    _views.flush_views();
    // The number of packets held at the start goes along to _take_result(), which compares it with
    // the number held at the end.
    const std::size_t held = std::size_t(_views.store.size());
    const DisplayedRows shown = _views.displayed();
    _searching_through = shown.count(held);
    // A fresh counter for each search, so one that was cancelled but is still stopping cannot
    // disturb the count shown for the next.
    _asked = std::make_shared<std::atomic_size_t>(0);
    _job->start<Found>(
        [store = _views.store.for_reading(), shown, from = picked_position(_views), backward,
         matcher = std::get<PacketMatcher>(std::move(made)), asked = _asked](const std::atomic_bool& called_off) {
            const FindOutcome outcome = find_packet(store, shown, from, backward, matcher, &called_off,
                                                    [&asked](std::size_t count) { asked->store(count); });
            // Handed back as the packet's store row: a display filter
            // applied meanwhile moves the packet in the list.
            Found found{std::nullopt, outcome.wrapped};
            if (outcome.position) found.store_row = shown.store_row(*outcome.position);
            return std::optional(found);
        },
        [this, held, backward](Found found) { _take_result(held, found, backward); });
    _progress->start();
}

void FindBar::_take_result(std::size_t held, Found found, bool backward) {
    // Stopped before any message is shown, or the next tick would write "Searching…" over it.
    _progress->stop();
    // CLEAR meanwhile: what was found is gone. A display filter applied
    // meanwhile: it may hide it.
    const std::size_t held_now = std::size_t(_views.store.size());
    std::optional<std::size_t> position;
    // Fewer packets than at the start means the store was emptied: a search begun over 500 packets
    // that ends with 20 held drops its result. With 650 held, the row is looked up among the rows
    // displayed now, and no position means the filter hides it.
    if (found.store_row && held_now >= held) position = _views.displayed().position_of(*found.store_row, held_now);
    if (!position) {
        _views.status_bar()->showMessage(not_found_text(FindMode(mode->currentIndex())), kFindMessageMs);
    } else {
        pick_position(_views, *position);
        if (found.wrapped)
            _views.status_bar()->showMessage(
                backward ? QStringLiteral("Search reached the beginning of the capture; going on from the end.")
                         : QStringLiteral("Search reached the end of the capture; going on from the beginning."),
                kFindMessageMs);
        else
            _views.status_bar()->clearMessage();
    }
    // Comes after the pick, so a listener already finds the packet picked.
    emit search_ended();
}

}  // namespace kestrune
