// Runs searches on a SearchThread and shows each one as a new result page in the tab control sPC_.
// Start builds a SearchRequest from the context and the controls, adds the page and then starts
// the thread. The Listener tags every report with that page's id and posts it into a mutex-guarded
// deque. A Glib::Dispatcher then wakes Deliver on the window's thread, which applies the reports
// in bounded slices. SearchEnded resets thread_ and listener_, and Start refuses while thread_ is
// set, so one search runs at a time. Each ResultPage is owned by pages_, while its widgets are
// managed by the box handed to sPC_.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/search_panel.h"

#include <chrono>
#include <optional>

#include "search/result_page.h"
#include "search/saved_search.h"
#include "viewer/gtk/file_chooser.h"

namespace quillora {

namespace {

// Shown by Start, SaveSearch and OpenSavedSearch when the context has no directory.
constexpr const char* kViewerOnly = "Only available in compiled presentation";

// Gives a flat, icon-only button. `name` becomes the widget name, which Controls reuses as its
// key.
void ToolButton(Gtk::Button& button, const char* icon, const char* hint, const char* name) {
    button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_SMALL_TOOLBAR);
    button.set_relief(Gtk::RELIEF_NONE);
    button.set_tooltip_text(hint);
    // It shows only its picture: a screen reader reads the hint.
    button.get_accessible()->set_name(hint);
    button.set_name(name);
}

// A saved search file, chosen to save to or to open.
std::optional<std::string> ChooseSearchFile(Gtk::Window& parent, Gtk::FileChooserAction action, const char* title,
                                            const char* filterName) {
    FileChoice choice;
    choice.action = action;
    choice.title = title;
    choice.filterName = filterName;
    choice.patterns = {"*.qls"};
    choice.defaultExtension = ".qls";
    return ChooseFile(parent, choice);
}

// A hit for the debug log, as the command-line search prints it: title, tab,
// archive path, control characters as spaces.
std::string HitLine(const SearchHit& hit) {
    // Example: the title "A\nB" has size 3, so the tab at index 3 survives and the newline at
    // index 1 becomes a space. A tab inside the location is replaced as well.
    std::string line = hit.title + '\t' + hit.location.location;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (static_cast<unsigned char>(line[i]) < 0x20 && i != hit.title.size()) line[i] = ' ';
    }
    return line;
}

}  // namespace

// One report of the search thread. `count` is the page total for Started and the processed count
// for Progress. Only Hit uses `hit`, and only Ended uses `outcome`.
struct TSearchPanel::Event {
    enum class Kind { Started, Progress, Hit, Ended } kind;
    int pageId = 0;
    int count = 0;
    SearchHit hit;
    std::shared_ptr<const SearchOutcome> outcome;
};

// Runs on the search thread: every report is queued for the window's thread.
class TSearchPanel::Listener : public SearchListener {
public:
    // pageId_ ties each report to the page Start created. Results therefore reach that page even
    // after another tab becomes current.
    Listener(TSearchPanel& panel, int pageId) : panel_(panel), pageId_(pageId) {}
    void ProgressStarted(int pageCount) override { panel_.Post({Event::Kind::Started, pageId_, pageCount, {}, {}}); }
    void ProgressChanged(int processed) override { panel_.Post({Event::Kind::Progress, pageId_, processed, {}, {}}); }
    void HitFound(const SearchHit& hit) override { panel_.Post({Event::Kind::Hit, pageId_, 0, hit, {}}); }
    void SearchEnded(const SearchOutcome& outcome) override {
        // The outcome is copied into a shared pointer because the event is handled on the window's
        // thread after this call has returned.
        panel_.Post({Event::Kind::Ended, pageId_, 0, {}, std::make_shared<const SearchOutcome>(outcome)});
    }

private:
    TSearchPanel& panel_;
    int pageId_;
};

TSearchPanel::TSearchPanel(Gtk::Window& parent) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 3), parent_(parent) {
    ToolButton(bStartSearch_, "edit-find", "搜索", "bStartSearch");
    ToolButton(bSearchStop_, "process-stop", "停止", "bSearchStop");
    ToolButton(bOpenSearch_, "document-open", "装入保存的搜索", "bOpenSearch");
    ToolButton(bSaveSearch_, "document-save", "保存搜索结果", "bSaveSearch");
    // The four tool buttons are packed from the left in this order, and the spinner sits at the
    // right end.
    for (auto* b : {&bStartSearch_, &bSearchStop_, &bOpenSearch_, &bSaveSearch_}) buttons_.pack_start(*b, Gtk::PACK_SHRINK);
    buttons_.pack_end(srchAnim_, Gtk::PACK_SHRINK);
    srchAnim_.set_name("SrchAnim");
    // Read out in the window's words, not in the toolkit's.
    srchAnim_.get_accessible()->set_name("正在搜索");
    srchAnim_.get_accessible()->set_description("");
    ebSearch_.set_name("ebSearch");
    ebSearch_.get_accessible()->set_name("要搜索的文字");
    cbSearchWhere_.set_name("cbSearchWhere");
    cbSearchWhere_.get_accessible()->set_name("搜索范围");
    // Start casts the selected row number straight to SearchMode, so the order of these rows is
    // the order of that enum's values.
    for (const char* where : {"仅标题", "仅关键字", "全部文本"}) cbSearchWhere_.append(where);
    bCurrentOnly_.set_name("bCurrentOnly");
    srchProgress_.set_name("SrchProgress");
    sPC_.set_name("sPC");
    pack_start(buttons_, Gtk::PACK_SHRINK);
    pack_start(ebSearch_, Gtk::PACK_SHRINK);
    pack_start(cbSearchWhere_, Gtk::PACK_SHRINK);
    pack_start(bCurrentOnly_, Gtk::PACK_SHRINK);
    pack_start(srchProgress_, Gtk::PACK_SHRINK);
    // Only the tab control grows; every control above it keeps its natural height.
    pack_start(sPC_, Gtk::PACK_EXPAND_WIDGET);
    set_border_width(2);

    // Logged so that a test driving the list by keyboard knows it took.
    cbSearchWhere_.signal_changed().connect(
        [this] { g_debug("search place %d", cbSearchWhere_.get_active_row_number()); });
    bStartSearch_.signal_clicked().connect([this] { Start(); });
    bSearchStop_.signal_clicked().connect([this] { Stop(); });
    bSaveSearch_.signal_clicked().connect([this] { SaveSearch(); });
    bOpenSearch_.signal_clicked().connect([this] { OpenSavedSearch(); });
    ebSearch_.signal_changed().connect([this] { UpdateSearchButtons(); });
    // Enter starts the search when the start button would.
    ebSearch_.signal_activate().connect([this] {
        // The sensitivity check applies the button's own rule: there is text, and no search is
        // running.
        if (bStartSearch_.get_sensitive()) Start();
    });
    // Switching tabs re-evaluates which buttons apply to the page that is now current.
    sPC_.onSwitch = [this] { UpdateSearchButtons(); };
    msRemove_ = Gtk::make_managed<Gtk::MenuItem>("删除本页(_R)", true);
    msRemove_->set_name("msRemove");
    msRemove_->signal_activate().connect([this] { RemoveActivePage(); });
    tabMenu_.append(*msRemove_);
    tabMenu_.show_all();
    tabMenu_.attach_to_widget(sPC_);
    sPC_.onContextMenu = [this](GdkEventButton* event) {
        tabMenu_.popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
    };
    // The dispatcher was created on the window's thread, so Deliver runs there whichever thread
    // emits.
    dispatcher_.connect([this] { Deliver(); });
    // At first the field is empty and there is no page, so only the open button is enabled.
    UpdateSearchButtons();
}

TSearchPanel::~TSearchPanel() {
    // The search ends before the page it reports to goes.
    thread_.reset();
}

// The keys equal the widget names set in the constructor. msRemove_ is owned by tabMenu_.
std::map<std::string, Gtk::Widget*> TSearchPanel::Controls() {
    return {{"bStartSearch", &bStartSearch_}, {"bSearchStop", &bSearchStop_}, {"bOpenSearch", &bOpenSearch_},
            {"bSaveSearch", &bSaveSearch_},   {"bCurrentOnly", &bCurrentOnly_}, {"cbSearchWhere", &cbSearchWhere_},
            {"msRemove", msRemove_},          {"ebSearch", &ebSearch_},         {"SrchAnim", &srchAnim_}};
}

void TSearchPanel::Prepare() {
    // A row number below zero means nothing is chosen, so the first row is selected.
    if (cbSearchWhere_.get_active_row_number() < 0) cbSearchWhere_.set_active(0);
    ebSearch_.grab_focus();
}

void TSearchPanel::SearchFor(const std::string& term) {
    ebSearch_.set_text(ValidText(term));
    if (bStartSearch_.get_sensitive()) Start();
}

void TSearchPanel::Start() {
    // The directory is null outside viewer mode.
    if (!context_.directory) {
        if (onMessage) onMessage(kViewerOnly);
        return;
    }
    // While a search runs, Start returns quietly without queueing another one.
    if (thread_) return;
    // This guarantees a row of zero or more before the row number is cast to SearchMode.
    if (cbSearchWhere_.get_active_row_number() < 0) cbSearchWhere_.set_active(0);
    const std::string term = ebSearch_.get_text();
    if (term.empty()) return;
    ResultPage* current = ActivePage();
    // The search is narrowed only when the box is ticked, the box is enabled (the current page has
    // results) and a page is current. In that case the search covers only that page's locations.
    const bool limited = bCurrentOnly_.get_active() && bCurrentOnly_.get_sensitive() && current;
    SearchRequest request;
    request.term = term;
    request.mode = static_cast<SearchMode>(cbSearchWhere_.get_active_row_number());
    request.entries = limited ? NarrowedEntries(*context_.directory, current->locations) : *context_.directory;
    request.presentationPath = context_.presentationPath;
    request.madeOnWindows = context_.madeOnWindows;
    request.optimizeSearching = context_.optimizeSearching;
    request.sortSearch = context_.sortSearch;
    // The index is created lazily and shared by every later search until SetContext drops it.
    if (!index_) index_ = std::make_shared<SearchIndex>();
    request.index = index_;
    request.storedIndex = context_.storedIndex;
    const std::string caption = searchButtonCaption ? searchButtonCaption() : std::string("搜索");
    // The narrowed status quotes the old page's status, read here before AddResultPage makes the
    // new page current.
    const std::string status =
        SearchStatusText(caption, term, limited, limited ? std::string(current->status->get_text()) : std::string());
    ResultPage* page = AddResultPage(ResultTabCaption(term), status);
    page->term = term;
    srchAnim_.start();
    srchProgress_.set_fraction(0.0);
    // Until a Started event sets progressMax_, Deliver ignores Progress events.
    progressMax_ = 0;
    // The thread is handed a reference to the listener, so the listener must exist first and
    // outlive the thread.
    listener_ = std::make_unique<Listener>(*this, page->id);
    thread_ = std::make_unique<SearchThread>(std::move(request), *listener_);
    // Buttons are updated before the thread starts, so the start button is disabled and stop is
    // enabled while it runs.
    UpdateSearchButtons();
    g_debug("search started: '%s' mode %d", term.c_str(), cbSearchWhere_.get_active_row_number());
    // The thread starts last, once the page, the listener and the progress state that its reports
    // touch are ready.
    thread_->Start();
}

void TSearchPanel::Stop() {
    // Stop only asks the thread to stop. The panel resets when the Ended event is delivered.
    if (thread_) thread_->Stop();
}

void TSearchPanel::Post(Event event) {
    // One wake-up per batch: the window's thread takes every queued event
    // at once. A wake-up per event filled the dispatcher's pipe once the
    // main loop had stopped (a signal during a long search), and the
    // search thread then blocked for good while the window waited to join it.
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only a post onto an empty queue wakes the window's thread; later posts join the batch
        // already signalled.
        wake = events_.empty();
        events_.push_back(std::move(event));
    }
    if (wake) dispatcher_.emit();
}

void TSearchPanel::Deliver() {
    // A slice at a time: a search that runs ahead of the list can queue tens
    // of thousands of hits, and listing them in one go keeps every other
    // source of the main loop waiting, the handler of SIGTERM among them.
    constexpr std::size_t kSliceEvents = 256;
    // A slice ends after 256 events or 5 ms, whichever comes first. For example, 1000 queued hits
    // need at least four dispatches.
    constexpr auto kSliceTime = std::chrono::milliseconds(5);
    const auto deadline = std::chrono::steady_clock::now() + kSliceTime;
    for (std::size_t taken = 0;; ++taken) {
        Event event;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // An empty queue returns without emitting, so the next Post sees the queue empty and
            // wakes Deliver again.
            if (events_.empty()) return;
            // The limit is checked before an event is taken. The re-emit lets the main loop run
            // other sources before the rest is handled.
            if (taken == kSliceEvents || std::chrono::steady_clock::now() >= deadline) {
                // Only this thread takes events, so the queue stays non-empty
                // and Post does not wake: this is the one wake-up outstanding.
                dispatcher_.emit();
                return;
            }
            event = std::move(events_.front());
            events_.pop_front();
        }
        switch (event.kind) {
            case Event::Kind::Started:
                progressMax_ = event.count;
                srchProgress_.set_fraction(0.0);
                break;
            case Event::Kind::Progress:
                // The fraction is clamped to 1. For example, 30 of 120 pages gives 0.25.
                if (progressMax_ > 0) srchProgress_.set_fraction(std::min(1.0, double(event.count) / progressMax_));
                break;
            case Event::Kind::Hit:
                // A page removed while its search runs gets no more results.
                if (ResultPage* page = PageById(event.pageId)) {
                    AddResult(*page, event.hit.title, event.hit.location);
                    g_debug("search hit: %s", HitLine(event.hit).c_str());
                }
                break;
            // Ended runs even when its page was removed, because it resets the thread and the
            // controls.
            case Event::Kind::Ended: SearchEnded(*event.outcome, event.pageId); break;
        }
    }
}

void TSearchPanel::SearchEnded(const SearchOutcome& outcome, int pageId) {
    // A sorted outcome replaces the hits listed as they arrived with outcome.hits in its order. An
    // unsorted one keeps the streamed list.
    if (ResultPage* page = PageById(pageId); page && outcome.sorted) {
        page->titles.clear();
        page->locations.clear();
        page->list->Clear();
        for (const auto& hit : outcome.hits) AddResult(*page, hit.title, hit.location);
    }
    g_debug("search ended: %zu hits of %d pages%s%s; %d tested in memory; %d ruled out by the stored index",
            outcome.hits.size(), outcome.pageCount, outcome.stopped ? ", stopped" : "",
            outcome.error.empty() ? "" : (", " + outcome.error).c_str(), outcome.fromIndex, outcome.ruledOut);
    if (!outcome.error.empty()) g_warning("search ended early: %s", outcome.error.c_str());
    srchAnim_.stop();
    srchProgress_.set_fraction(0.0);
    // Every ending clears the term and unticks "current only", so the next search needs new text.
    ebSearch_.set_text("");
    bCurrentOnly_.set_active(false);
    // thread_ is reset before listener_ because the thread holds a reference to the listener. Once
    // thread_ is null, UpdateSearchButtons can enable start again.
    thread_.reset();
    listener_.reset();
    UpdateSearchButtons();
}

TSearchPanel::ResultPage* TSearchPanel::AddResultPage(const std::string& caption, const std::string& status) {
    auto page = std::make_unique<ResultPage>();
    // Ids rise from 1 and are never reused, so late reports for a removed page find no page.
    page->id = nextPageId_++;
    page->caption = caption;
    page->box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    // Every result shows the page icon, selected or not.
    page->list = Gtk::make_managed<TTitleList>("text-html");
    page->list->SetListName(ValidText(status));
    page->status = Gtk::make_managed<Gtk::Label>(ValidText(status));
    page->status->set_xalign(0);
    page->status->set_ellipsize(Pango::ELLIPSIZE_END);
    page->status->set_tooltip_text(ValidText(status));
    page->status->set_size_request(-1, 16);
    auto* frame = Gtk::make_managed<Gtk::Frame>();
    frame->set_shadow_type(Gtk::SHADOW_IN);
    frame->add(*page->status);
    page->box->pack_start(*page->list, Gtk::PACK_EXPAND_WIDGET);
    page->box->pack_start(*frame, Gtk::PACK_SHRINK);
    // The captured pointer stays valid while pages_ holds the page. The list that calls it is
    // destroyed along with the page's box.
    ResultPage* raw = page.get();
    page->list->onClick = [this, raw](int index) { OpenResult(*raw, index); };
    pages_.push_back(std::move(page));
    sPC_.Append(*raw->box, ValidText(caption));
    // Append adds the tab at the end, so count() - 1 is the new tab, which becomes current.
    sPC_.SetCurrent(sPC_.count() - 1);
    return raw;
}

void TSearchPanel::AddResult(ResultPage& page, const std::string& title, const TLocationObject& location) {
    page.titles.push_back(title);
    page.locations.push_back(location);
    page.list->Append(title);
    // Only the current page's results affect which buttons are enabled.
    if (&page == ActivePage()) UpdateSearchButtons();
}

TSearchPanel::ResultPage* TSearchPanel::ActivePage() {
    // Pages are matched by their box, which is the widget handed to sPC_.
    Gtk::Widget* child = sPC_.CurrentPage();
    if (!child) return nullptr;
    for (auto& page : pages_)
        if (page->box == child) return page.get();
    return nullptr;
}

TSearchPanel::ResultPage* TSearchPanel::PageById(int id) {
    for (auto& page : pages_)
        if (page->id == id) return page.get();
    return nullptr;
}

void TSearchPanel::RemoveActivePage() {
    ResultPage* page = ActivePage();
    if (!page) return;
    sPC_.Remove(*page->box);  // the managed page goes with its tree and status panel
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
        if (it->get() == page) {
            // Erasing the entry frees the ResultPage. Hit events still queued for its id are then
            // dropped by PageById.
            pages_.erase(it);
            break;
        }
    }
    // Remove leaves no page current, so the first remaining tab is selected, if there is one.
    if (sPC_.count() > 0) sPC_.SetCurrent(0);
    UpdateSearchButtons();
}

void TSearchPanel::UpdateSearchButtons() {
    // Start needs text and no running search; stop is enabled only while a search runs.
    bStartSearch_.set_sensitive(!ebSearch_.get_text().empty() && !thread_);
    bSearchStop_.set_sensitive(thread_ != nullptr);
    ResultPage* page = ActivePage();
    // "Current only" and save both need a current page with at least one result.
    const bool results = page && !page->locations.empty();
    bCurrentOnly_.set_sensitive(results);
    bSaveSearch_.set_sensitive(results);
}

void TSearchPanel::OpenResult(ResultPage& page, int index) {
    // Rejects an index that does not fall within this page's locations.
    if (index < 0 || index >= static_cast<int>(page.locations.size())) return;
    if (onOpenResult) onOpenResult(page.locations[index], page.term);
}

void TSearchPanel::SaveSearch() {
    if (!context_.directory) {
        if (onMessage) onMessage(kViewerOnly);
        return;
    }
    ResultPage* page = ActivePage();
    // The save button is disabled in this case, but a direct call is still refused here.
    if (!page || page->locations.empty()) return;
    auto chosen = ChooseSearchFile(parent_, Gtk::FILE_CHOOSER_ACTION_SAVE, "保存搜索", "Quillora Search");
    if (!chosen) return;
    const std::string& path = *chosen;
    SavedSearch search;
    search.identifier = context_.identifier;
    search.caption = page->caption;
    search.status = page->status->get_text();
    // titles and locations are parallel vectors: AddResult appends to both, and SearchEnded clears
    // both.
    for (std::size_t i = 0; i < page->locations.size(); ++i)
        search.nodes.push_back({page->titles[i], page->locations[i]});
    // Only exceptions derived from std::exception are passed to onError.
    try {
        SaveSavedSearch(path, search);
        g_debug("search saved to %s", path.c_str());
    } catch (const std::exception& e) {
        if (onError) onError(e.what());
    }
}

void TSearchPanel::OpenSavedSearch() {
    if (!context_.directory) {
        if (onMessage) onMessage(kViewerOnly);
        return;
    }
    const auto path = ChooseSearchFile(parent_, Gtk::FILE_CHOOSER_ACTION_OPEN, "打开 HTML 文件", "Quillora 搜索");
    if (!path) return;
    // The loader receives the presentation's identifier, so it can flag another presentation's
    // file, along with a count taken from MostSearchResults for the directory.
    const LoadedSearch loaded = LoadSavedSearch(*path, context_.identifier, MostSearchResults(*context_.directory));
    if (loaded.otherPresentation) {
        g_debug("saved search of another presentation: %s", path->c_str());
        if (onMessage) onMessage(otherPresentationText ? otherPresentationText() : std::string());
        return;
    }
    if (loaded.pageRead) {
        // The page is added whenever some of the file was read, even if an error follows.
        ResultPage* page = AddResultPage(loaded.search.caption, loaded.search.status);
        for (const auto& node : loaded.search.nodes) AddResult(*page, node.text, node.location);
        g_debug("saved search opened: %zu results", loaded.search.nodes.size());
    }
    // A damaged file keeps the results read before the damage.
    if (!loaded.error.empty() && onError) onError(loaded.error);
    UpdateSearchButtons();
}

}  // namespace quillora
