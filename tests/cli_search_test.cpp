// --search through the real program: output form, modes, the presentation's
// own search options, and clear failures.
#include <gtest/gtest.h>

#include <map>

#include "archive/presentation.h"
#include "support/compiled_site.h"

using namespace quillora;
using namespace quillora::test;

namespace {

// Single quotes keep a path or a term with spaces, such as 'the hob', as one word for the shell
// that runCommand starts.
std::string shq(const std::string& text) { return "'" + text + "'"; }

// One run's exit status, its standard output and, read back from a file, its standard error.
struct SearchRun {
    int status;
    std::string out, err;
};

// `locale`, when given, is the program's LC_ALL.
SearchRun search(const TempDir& dir, const std::string& args, const std::string& locale = "") {
    // Standard error goes to a file in the site's folder so that the output runCommand captures is
    // standard output alone; each run writes over that file.
    const std::string errFile = dir.file("stderr.txt");
    // An empty locale leaves LC_ALL as the test run has it.
    const std::string env = locale.empty() ? "" : "LC_ALL=" + shq(locale) + " ";
    const CommandResult r =
        runCommand("(" + env + shq(quilloraBinary()) + " --search " + args + " 2>" + shq(errFile) + ")");
    const auto err = readFile(errFile);
    return {r.status, r.output, std::string(err.begin(), err.end())};
}

// a.htm's title holds a tab and &amp;, which the listing gives as "Tabs and & more"; b.htm has no
// title; c.txt contains the term but is never listed as a hit.
const std::map<std::string, std::string> kPages = {
    {"index.htm", "<title>Zebra home</title><body>kettle on the <b>hob</b></body>"},
    {"a.htm", "<title>Tabs\tand &amp; more</title><META NAME=\"Keywords\" CONTENT=\"brew\"><body>Kettle</body>"},
    {"b.htm", "<body>a kettle without a title" + std::string(3000, ' ') + "</body>"},
    {"c.txt", "kettle"},
};

// Options that differ only in whether hits are sorted.
TCompilerOptions Sorted(bool sortSearch) {
    TCompilerOptions options;
    options.SortSearch = sortSearch;
    return options;
}

struct Site : CompiledSite {
    explicit Site(bool sortSearch) : CompiledSite(kPages, Sorted(sortSearch)) {}
};

}  // namespace

// The term matches without regard to case; --titles looks in titles only, so "kettle" finds
// nothing there, and --keywords looks in the Keywords meta tag; unsorted hits come in the order a,
// b, index, and sorting puts the untitled b.htm, shown under its path, first.
TEST(SearchCommand, PrintsTitleTabPathInResultOrder) {
    const Site site(false);
    const Site sorted(true);
    struct Case {
        const Site& site;
        std::string args;
        std::vector<std::string> lines;  // "TITLE\tNAME" with NAME a file of the site
    };
    const Case cases[] = {
        {site, "KETTLE", {"Tabs and & more\ta.htm", "*\tb.htm", "Zebra home\tindex.htm"}},
        {site, "kettle --all-text", {"Tabs and & more\ta.htm", "*\tb.htm", "Zebra home\tindex.htm"}},
        {site, "'the hob'", {"Zebra home\tindex.htm"}},
        {site, "kettle --titles", {}},
        {site, "--titles home", {"Zebra home\tindex.htm"}},
        {site, "brew --keywords", {"Tabs and & more\ta.htm"}},
        {sorted, "kettle", {"*\tb.htm", "Tabs and & more\ta.htm", "Zebra home\tindex.htm"}},
    };
    for (const Case& c : cases) {
        const SearchRun r = search(c.site.dir, shq(c.site.output) + " " + c.args);
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        std::string expected;
        for (const std::string& line : c.lines) {
            // Splitting at the first tab, "*\tb.htm" gives title "*" and name "b.htm".
            const std::string name = line.substr(line.find('\t') + 1);
            const std::string title = line.substr(0, line.find('\t'));
            // A page without a title is listed under its archive path.
            expected += (title == "*" ? c.site.key(name) : title) + "\t" + c.site.key(name) + "\n";
        }
        EXPECT_EQ(r.out, expected) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
    }
}

// Sorted hits read in the user's language: the locale of the environment.
TEST(SearchCommand, SortsHitsInTheUsersLanguage) {
    // Six titles, all containing tea, sorted under two locales: zh_CN puts the Chinese titles
    // first, en_US puts the Latin ones first, and both place Émile before Emma.
    const CompiledSite site({{"index.htm", "<title>Zebra</title>tea"},
                             {"a.htm", "<title>中国</title>tea"},
                             {"b.htm", "<title>Émile</title>tea"},
                             {"c.htm", "<title>北京</title>tea"},
                             {"d.htm", "<title>Emma</title>tea"},
                             {"e.htm", "<title>上海</title>tea"}},
                            Sorted(true));
    struct Case {
        const char* locale;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", {"c.htm", "e.htm", "a.htm", "b.htm", "d.htm", "index.htm"}},  // 北京 上海 中国 Émile Emma Zebra
        {"en_US.UTF-8", {"b.htm", "d.htm", "index.htm", "e.htm", "a.htm", "c.htm"}},  // Émile Emma Zebra 上海 中国 北京
    };
    for (const Case& c : cases) {
        const SearchRun r = search(site.dir, shq(site.output) + " tea", c.locale);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string names;
        // Keeps only the name between the tab and the line end of each output line, so the check
        // ignores how titles are printed.
        for (std::size_t at = 0; at < r.out.size();) {
            const std::size_t tab = r.out.find('\t', at), end = r.out.find('\n', at);
            names += r.out.substr(tab + 1, end - tab - 1) + "\n";
            at = end + 1;
        }
        std::string expected;
        for (const std::string& name : c.names) expected += site.key(name) + "\n";
        EXPECT_EQ(names, expected) << c.locale;
    }
}

// Several terms in one run: each term's hits, as a run of its own prints
// them, after a line "# TERM"; --timings adds one line per term on standard
// error and changes nothing on standard output.
TEST(SearchCommand, SeveralTermsPrintEachTermsHitsAfterItsName) {
    const Site site(false);
    const Site sorted(true);
    // "zz" finds nothing, so its header stands alone; "KETTLE" repeats a term in other case, and
    // "the hob" is one term of two words.
    const std::vector<std::string> terms = {"kettle", "zz", "the hob", "KETTLE", "e", "home"};
    for (const Site* s : {&site, &sorted}) {
        // Each term's expected block is the exact output of a run with that term alone in the same
        // mode and sort order.
        for (const std::string mode : {"", " --titles", " --keywords"}) {
            std::string expected, args = shq(s->output) + mode;
            for (const std::string& term : terms) {
                const SearchRun one = search(s->dir, shq(s->output) + " " + shq(term) + mode);
                ASSERT_EQ(one.status, 0) << term << ": " << one.err;
                expected += "# " + term + "\n" + one.out;
                args += " " + shq(term);
            }
            const SearchRun all = search(s->dir, args);
            EXPECT_EQ(all.status, 0) << all.err;
            EXPECT_EQ(all.out, expected) << args;
            EXPECT_EQ(all.err, "") << args;

            // With --timings standard output must stay byte for byte the same; standard error
            // needs a line per term holding the term and a tab, and a time in ms.
            const SearchRun timed = search(s->dir, args + " --timings");
            EXPECT_EQ(timed.out, expected) << args;
            for (const std::string& term : terms) {
                EXPECT_NE(timed.err.find(term + "\t"), std::string::npos) << term << " in " << timed.err;
            }
            EXPECT_NE(timed.err.find(" ms\t"), std::string::npos) << timed.err;
        }
    }
    // One term prints no "# TERM" line, with or without --timings.
    const SearchRun one = search(site.dir, shq(site.output) + " 'the hob' --timings");
    EXPECT_EQ(one.out, "Zebra home\t" + site.key("index.htm") + "\n");
    EXPECT_NE(one.err.find("the hob\t"), std::string::npos) << one.err;
}

TEST(SearchCommand, RefusesBadArgumentsAndFilesClearly) {
    const Site site(false);
    writeFile(site.dir.file("plain.txt"), "not a presentation");
    struct Case {
        std::string args;
        int status;
        std::string message;  // part of the error output
    };
    // Wrong arguments exit with 2 and a usage or option message, a file that cannot be read as a
    // presentation with 1; either way nothing reaches standard output.
    const Case cases[] = {
        {"", 2, "usage: quillora --search"},
        {shq(site.output), 2, "usage: quillora --search"},
        {shq(site.output) + " kettle ''", 2, "the search term is empty"},
        {shq(site.output) + " kettle --titles --keywords", 2, "choose one of"},
        {shq(site.output) + " kettle --everything", 2, "unknown option --everything"},
        {shq(site.output) + " ''", 2, "the search term is empty"},
        {shq(site.dir.file("plain.txt")) + " kettle", 1, "plain.txt is not a presentation"},
        {shq(site.dir.file("missing.qv")) + " kettle", 1, "missing.qv: No such file"},
    };
    for (const Case& c : cases) {
        const SearchRun r = search(site.dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

// A damaged item ends the search: the hits before it are printed, the error
// follows and the status says it failed.
TEST(SearchCommand, DamagedItemGivesTheHitsBeforeItAndFails) {
    const Site site(false);
    const Presentation presentation = ReadDirectoryBlock(site.output);
    std::vector<std::uint8_t> bytes = readFile(site.output);
    for (const auto& [name, entry] : presentation.directory) {
        // Only b.htm is damaged: its bytes from 30 past its offset to its end are XORed with 0x5A
        // while the start of the item stays whole; the ASSERT makes sure the item is compressed,
        // so expanding it is what meets the damage.
        if (name != site.key("b.htm")) continue;
        ASSERT_FALSE(entry.storedRaw);
        for (std::uint32_t i = entry.offset + 30; i < entry.offset + entry.storedSize; ++i) bytes[i] ^= 0x5A;
    }
    writeFile(site.output, bytes);
    const SearchRun r = search(site.dir, shq(site.output) + " kettle");
    EXPECT_EQ(r.status, 1);
    // In unsorted order a.htm is searched before b.htm, so its hit is printed; index.htm, after
    // the damage, is never reached, and the three pages are index.htm, a.htm and b.htm.
    EXPECT_EQ(r.out, "Tabs and & more\t" + site.key("a.htm") + "\n");
    EXPECT_NE(r.err.find("the search ended early after 1 of 3 pages"), std::string::npos) << r.err;
}
