// The web process's font rules against the real fontconfig and this machine's fonts:
// every font the page can get stays the one the system configuration gives, and the
// names the rules cover end their substituted list at once.
#include "lib/startup/font_rules.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vessamo {
namespace {

// A Config built from a null pointer never reaches this deleter, so load_config can return nullptr
// for a failed load without harm.
struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// FcConfigFilename with a null name gives the default configuration file. The string it returns
// belongs to the caller, so it is copied before FcStrFree; a null result becomes an empty path.
std::string system_config_file() {
  FcChar8* name = FcConfigFilename(nullptr);
  std::string path = name ? reinterpret_cast<const char*>(name) : "";
  FcStrFree(name);
  return path;
}

// Parsing reads only the rules and font folders; FcConfigBuildFonts then scans the fonts, without
// which matching would have none to pick from. The configuration is not made the process's current
// one, so several can be compared side by side. Null means that either step failed.
Config load_config(const std::filesystem::path& file) {
  Config config(FcConfigCreate());
  if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
      !FcConfigBuildFonts(config.get())) {
    return nullptr;
  }
  return config;
}

// Gives each test the untouched system configuration as its reference, and a folder of its own for
// the rules file that is compared with it.
class FontRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("vessamo-font-rules-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    system_ = load_config(system_config_file());
    // A fatal failure in SetUp keeps the test body from running, so tests can use system_ without
    // a null check. TearDown still runs.
    ASSERT_TRUE(system_) << "cannot load " << system_config_file();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Each call overwrites the same fonts.conf. The temporary stream closes at the end of its
  // statement, so the file is complete before it is loaded. The result is null if loading fails,
  // which callers must assert on.
  Config with_rules(const std::vector<std::string>& families) {
    const auto file = folder_ / "fonts.conf";
    std::ofstream(file) << font_rules_config(system_config_file(), families);
    return load_config(file);
  }

  // What a page's request comes to after the configuration's rules.
  static Pattern substituted(FcConfig* config, FcPattern* request) {
    // Substitution edits a pattern in place. Working on a duplicate leaves the request as it was,
    // so that it can be run through the other configuration too.
    Pattern pattern(FcPatternDuplicate(request));
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    // The defaults come after the configuration's rules, since they fill in only what is still
    // unset. FcFontMatch expects both steps to be done.
    FcDefaultSubstitute(pattern.get());
    return pattern;
  }

  // The font file and face a request ends with, as fontconfig picks it.
  static std::string matched(FcConfig* config, FcPattern* request) {
    Pattern pattern = substituted(config, request);
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(config, pattern.get(), &result));
    // Returned as text, so that a comparison in which only one side finds a font fails and shows
    // which one.
    if (!match) return "no match";
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetString(match.get(), FC_FILE, 0, &file);
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    // The file name belongs to the match pattern and is copied here before that is freed. The
    // index tells apart the faces of one collection file: face 1 of /x/a.ttc gives "/x/a.ttc#1".
    return std::string(file ? reinterpret_cast<const char*>(file) : "?") + "#" + std::to_string(index);
  }

  // The families a request asks for, in order, after the configuration's rules.
  static std::vector<std::string> families_of(FcPattern* pattern) {
    std::vector<std::string> families;
    FcChar8* family = nullptr;
    // The index past the last family gives a result other than FcResultMatch, which ends the loop.
    // The strings belong to the pattern, so they are copied.
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i)
      families.emplace_back(reinterpret_cast<const char*>(family));
    return families;
  }

  // The count doubles as the index to ask for next: with three families, 0, 1 and 2 match, 3 does
  // not, and 3 is returned.
  static int family_count(FcPattern* pattern) {
    int count = 0;
    FcChar8* family = nullptr;
    while (FcPatternGetString(pattern, FC_FAMILY, count, &family) == FcResultMatch) ++count;
    return count;
  }

  std::filesystem::path folder_;
  Config system_;
};

// Builds a request before any rules are applied. A null family, a zero character or a null
// language leaves that element out altogether, which is not the same as an empty value: the
// fallback cases depend on having no family at all.
Pattern request(const char* family, int weight, double pixels, FcChar32 character = 0,
                const char* language = nullptr) {
  Pattern pattern(FcPatternCreate());
  if (family) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight);
  FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, pixels);
  if (character) {
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, character);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, set);
    // The pattern holds its own reference to the set, so this releases only the local one.
    FcCharSetDestroy(set);
  }
  if (language) FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language));
  return pattern;
}

// Runs ten requests at three sizes through both configurations, 30 comparisons of the chosen face
// and 30 of the whole family list.
TEST_F(FontRulesTest, EveryFontThePageCanGetStaysTheSystemsChoice) {
  // "Sans" is generic and adds no name, so the rules here cover just the fixed list of foreign
  // families.
  const Config rules = with_rules(font_rule_families("Sans"));
  ASSERT_TRUE(rules);
  struct Case {
    const char* what;
    const char* family;
    int weight;
    FcChar32 character;
    const char* language;
  };
  // The generic lists the page falls back to, installed families, and the fallback
  // for Chinese text (no family, the character and the document's language).
  const Case cases[] = {
      {"sans-serif regular", "sans-serif", FC_WEIGHT_REGULAR, 0, nullptr},
      {"sans-serif bold", "sans-serif", FC_WEIGHT_BOLD, 0, nullptr},
      {"sans-serif extra bold", "sans-serif", FC_WEIGHT_EXTRABOLD, 0, nullptr},
      {"sans-serif black", "sans-serif", FC_WEIGHT_BLACK, 0, nullptr},
      {"monospace", "monospace", FC_WEIGHT_REGULAR, 0, nullptr},
      {"Liberation Mono, which metric aliases cover", "Liberation Mono", FC_WEIGHT_REGULAR, 0, nullptr},
      {"an installed family", "DejaVu Sans", FC_WEIGHT_BOLD, 0, nullptr},
      {"Chinese fallback", nullptr, FC_WEIGHT_REGULAR, 0x4E2D, "zh-cn"},
      {"Chinese fallback, bold", nullptr, FC_WEIGHT_EXTRABOLD, 0x52A9, "zh-cn"},
      {"sans-serif for a Chinese character", "sans-serif", FC_WEIGHT_REGULAR, 0x4E45, "zh-cn"},
  };
  for (const auto& c : cases) {
    for (const double pixels : {11.52, 16.0, 23.2}) {
      const Pattern page = request(c.family, c.weight, pixels, c.character, c.language);
      EXPECT_EQ(matched(rules.get(), page.get()), matched(system_.get(), page.get()))
          << c.what << " at " << pixels << " px";
      // The same list, not only the same pick among this machine's few fonts.
      EXPECT_EQ(families_of(substituted(rules.get(), page.get()).get()),
                families_of(substituted(system_.get(), page.get()).get()))
          << c.what << " at " << pixels << " px";
    }
  }
}

TEST_F(FontRulesTest, ACoveredNameEndsItsListAndStillMatchesItselfWhenInstalled) {
  // "DejaVu Sans" stands for an installed font of a covered name (say, Inter on
  // a machine that has it).
  std::vector<std::string> families = font_rule_families("Sans");
  families.emplace_back("DejaVu Sans");
  const Config rules = with_rules(families);
  ASSERT_TRUE(rules);
  for (const auto& family : families) {
    const Pattern page = request(family.c_str(), FC_WEIGHT_REGULAR, 16);
    const Pattern system = substituted(system_.get(), page.get());
    const Pattern ruled = substituted(rules.get(), page.get());
    // Shows that the system's rules do lengthen this list; otherwise the count of one below could
    // hold even if the added rules did nothing.
    EXPECT_GT(family_count(system.get()), 1) << family;
    EXPECT_EQ(family_count(ruled.get()), 1) << family;
  }
  const Pattern installed = request("DejaVu Sans", FC_WEIGHT_BOLD, 16);
  EXPECT_EQ(matched(rules.get(), installed.get()), matched(system_.get(), installed.get()));
  // Needs DejaVu Sans on the machine. The bold file shows that a list cut to one name still leaves
  // the weight to choose the face.
  EXPECT_NE(matched(rules.get(), installed.get()).find("DejaVuSans-Bold"), std::string::npos);
}

// The expected lists show the rules for the desktop font: an empty name adds nothing, generic
// names are recognised in any case ("SANS-SERIF"), Cantarell is already in the fixed list, and
// "Noto Sans" is appended.
TEST(FontRuleFamilies, AddTheDesktopFontUnlessItIsGenericOrListed) {
  const std::vector<std::string> foreign(std::begin(kForeignFontFamilies), std::end(kForeignFontFamilies));
  struct Case {
    const char* desktop;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"", {}},
      {"Sans", {}},
      {"SANS-SERIF", {}},
      {"Monospace", {}},
      {"Cantarell", {}},
      {"Noto Sans", {"Noto Sans"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected = foreign;
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    // Vectors compare in order, so the fixed list must keep its sequence and the desktop font must
    // come last.
    EXPECT_EQ(font_rule_families(c.desktop), expected) << c.desktop;
  }
}

TEST(FontRulesConfig, IncludesTheSystemFileAndEscapesNames) {
  const std::string text = font_rules_config("/etc/fonts/a&b.conf", {"A <B> & \"C\"", "Inter"});
  EXPECT_NE(text.find("<include ignore_missing=\"yes\">/etc/fonts/a&amp;b.conf</include>"), std::string::npos);
  EXPECT_NE(text.find("<string>A &lt;B&gt; &amp; &quot;C&quot;</string></test>"), std::string::npos);
  EXPECT_EQ(text.find("A <B>"), std::string::npos);
  // The include comes first: the rules act on the lists the system's rules made.
  EXPECT_LT(text.find("<include"), text.find("<match"));
  // Fontconfig's own parser must accept the text as well. The included path need not exist,
  // because the include is marked ignore_missing.
  Config config(FcConfigCreate());
  EXPECT_TRUE(FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(text.c_str()),
                                             FcTrue));
}

// A later start keeps the file an earlier one wrote only while it includes the same
// configuration: a user who chose another fontconfig file gets rules for that one.
TEST(FontRulesConfig, RulesServeAgainOnlyForTheConfigurationTheyInclude) {
  const std::string rules = font_rules_config("/etc/fonts/a&b.conf", font_rule_families("Noto Sans"));
  const std::string cut_before_include = rules.substr(0, rules.find("<include"));
  struct Case {
    std::string_view text;
    std::string_view config;
    bool serves;
  };
  const Case cases[] = {
      {rules, "/etc/fonts/a&b.conf", true},
      {rules, "/etc/fonts/a", false},
      {rules, "/etc/fonts/a&b.conf.old", false},
      {rules, "/home/me/fonts.conf", false},
      {"", "/etc/fonts/a&b.conf", false},
      {cut_before_include, "/etc/fonts/a&b.conf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(font_rules_include(c.text, c.config), c.serves) << c.config;
}

// The interface's own font-family lists: each name there is either covered, generic,
// or deliberately left to fontconfig (a name its metric aliases map to other fonts).
TEST(FontRulesConfig, CoverEveryForeignNameOfTheInterfacesStylesheets) {
  const std::vector<std::string> left_alone = {"Liberation Mono"};
  const std::vector<std::string> generic = {"system-ui", "sans-serif", "monospace", "serif"};
  // An empty desktop name keeps this machine's font setting out of the covered list, so the result
  // depends on the stylesheets alone.
  const std::vector<std::string> covered = font_rule_families("");
  int lists = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VESSAMO_UI_DIR)) {
    if (entry.path().extension() != ".css") continue;
    std::stringstream text;
    text << std::ifstream(entry.path()).rdbuf();
    const std::string css = text.str();
    // The value runs to the next semicolon or closing brace, so a last declaration without a
    // semicolon is still read, as is a list broken over several lines.
    static const std::regex declaration(R"(font-family:\s*([^;}]+))");
    for (auto it = std::sregex_iterator(css.begin(), css.end(), declaration); it != std::sregex_iterator();
         ++it) {
      ++lists;
      std::stringstream names((*it)[1].str());
      std::string name;
      while (std::getline(names, name, ',')) {
        // Strips outer blanks and one quote at each end, but keeps inner spaces: from `"Liberation
        // Mono", monospace` come Liberation Mono and monospace.
        name = std::regex_replace(name, std::regex(R"(^\s*["']?|["']?\s*$)"), "");
        if (name.empty() || name == "inherit") continue;
        // Compares exactly, including upper and lower case, so a stylesheet must spell a name as
        // the lists do.
        const auto in = [&](const std::vector<std::string>& list) {
          return std::find(list.begin(), list.end(), name) != list.end();
        };
        EXPECT_TRUE(in(covered) || in(generic) || in(left_alone))
            << entry.path() << ": " << name << " has no font rule";
      }
    }
  }
  // Without this, a folder with no readable declaration would pass, as the loop would have checked
  // nothing.
  EXPECT_GT(lists, 0) << "no font-family list found under " << VESSAMO_UI_DIR;
}

}  // namespace
}  // namespace vessamo
