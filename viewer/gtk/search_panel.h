// The search page of the side bar: the term, where to look, start and stop,
// and one result page per search in a tab control below. Searches run on
// the search thread; its reports reach the window's thread through a
// dispatcher, never by waiting there for the window.
#pragma once

#include <gtkmm.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/presentation.h"
#include "archive/stored_options.h"
#include "model/location_object.h"
#include "search/searcher.h"
#include "viewer/gtk/result_tabs.h"
#include "viewer/gtk/title_list.h"

namespace quillora {

// What a search needs of the running presentation.
struct SearchContext {
    const Directory* directory = nullptr;  // null outside viewer mode
    std::string presentationPath;
    PresentationId identifier{};
    bool optimizeSearching = false;
    bool sortSearch = false;
    // The full-text index the presentation carries, or null.
    std::shared_ptr<const StoredSearchIndex> storedIndex;
    bool madeOnWindows = false;  // its pages that name no charset are GBK
};

class TSearchPanel : public Gtk::Box {
public:
    explicit TSearchPanel(Gtk::Window& parent);
    ~TSearchPanel() override;

    void SetContext(SearchContext context) {
        context_ = std::move(context);
        index_.reset();
    }

    // The page was opened: a search place is chosen and the term field has the focus.
    void Prepare();
    // As typing `term` into the field and pressing the start button.
    void SearchFor(const std::string& term);
    void Start();
    void Stop();
    // The active result page to a ".qls" file, and a saved one back as a new page.
    void SaveSearch();
    void OpenSavedSearch();

    // The panel's controls that an interface translation may name.
    std::map<std::string, Gtk::Widget*> Controls();

    // A result to open, with the term of its search (empty for saved ones).
    std::function<void(const TLocationObject& location, const std::string& term)> onOpenResult;
    // The caption of the main tool bar's search button.
    std::function<std::string()> searchButtonCaption;
    std::function<void(const std::string& text)> onMessage;
    std::function<void(const std::string& text)> onError;
    // The text that refuses a saved search of another presentation.
    std::function<std::string()> otherPresentationText;

private:
    struct ResultPage {
        int id = 0;
        std::string caption;
        std::string term;  // highlighted in an opened result; empty for a saved search
        std::vector<std::string> titles;
        std::vector<TLocationObject> locations;
        Gtk::Box* box = nullptr;
        TTitleList* list = nullptr;
        Gtk::Label* status = nullptr;
    };
    struct Event;
    class Listener;

    ResultPage* AddResultPage(const std::string& caption, const std::string& status);
    void AddResult(ResultPage& page, const std::string& title, const TLocationObject& location);
    ResultPage* ActivePage();
    ResultPage* PageById(int id);
    void RemoveActivePage();
    void UpdateSearchButtons();
    void Post(Event event);
    void Deliver();
    void SearchEnded(const SearchOutcome& outcome, int pageId);
    void OpenResult(ResultPage& page, int index);

    Gtk::Window& parent_;
    SearchContext context_;

    Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 2};
    Gtk::Button bStartSearch_, bSearchStop_, bOpenSearch_, bSaveSearch_;
    Gtk::Spinner srchAnim_;
    Gtk::Entry ebSearch_;
    Gtk::ComboBoxText cbSearchWhere_;
    Gtk::CheckButton bCurrentOnly_{"只在当前结果"};
    Gtk::ProgressBar srchProgress_;
    TResultTabs sPC_;
    Gtk::Menu tabMenu_;
    Gtk::MenuItem* msRemove_ = nullptr;
    std::vector<std::unique_ptr<ResultPage>> pages_;
    int nextPageId_ = 1;

    // Reports of the search thread, handed over to the window's thread.
    std::mutex mutex_;
    std::deque<Event> events_;
    Glib::Dispatcher dispatcher_;
    int progressMax_ = 0;
    std::unique_ptr<Listener> listener_;
    // The pages earlier searches read, so that later ones test them in memory.
    std::shared_ptr<SearchIndex> index_;
    std::unique_ptr<SearchThread> thread_;  // last: stopped and joined first
};

}  // namespace quillora
