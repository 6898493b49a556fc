// Checks every #include of the tree against the table "What may include what"
// of docs/architecture.md: each source belongs to the deepest folder the table
// names, and may include its own folder's headers, those of the folders its row
// lists (a folder covers its subfolders), and Qt only as far as the row says.
// Prints each include the table does not allow and exits 1 if there is any.
//
// Usage: layering_check SOURCE_ROOT QT_WIDGETS_INCLUDE_DIR QT_NETWORK_INCLUDE_DIR

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kQt = "Qt";
const char* const kQtWidgets = "Qt Widgets";
const char* const kQtNetwork = "Qt Network";
const char* const kAnything = "anything";

struct Rule {
  std::string folder;             // "engine/batch/", relative to the root, ending in "/"
  std::set<std::string> allowed;  // folders like `folder`, or kQt, kQtWidgets, kQtNetwork, kAnything
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rows of the table under the heading "## What may include what": a folder in
// backticks, then what it may include, each in backticks or one of the Qt words.
std::vector<Rule> readRules(const std::string& page) {
  std::vector<Rule> rules;
  const size_t heading = page.find("\n## What may include what");
  if (heading == std::string::npos) return rules;
  std::istringstream lines(page.substr(heading + 1));
  std::string line;
  std::getline(lines, line);  // the heading
  bool inTable = false;
  const std::regex row(R"(^\|\s*`([^`]+)`\s*\|(.*)\|\s*$)");
  const std::regex item(R"(`([^`]+)`|(Qt Widgets|Qt Network|Qt|anything))");
  while (std::getline(lines, line)) {
    if (line.rfind("## ", 0) == 0) break;
    std::smatch match;
    if (!std::regex_match(line, match, row)) {
      if (inTable && line.rfind("|", 0) != 0) break;
      continue;
    }
    inTable = true;
    Rule rule{match[1].str(), {}};
    const std::string allowed = match[2].str();
    for (std::sregex_iterator it(allowed.begin(), allowed.end(), item), end; it != end; ++it)
      rule.allowed.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    rules.push_back(rule);
  }
  return rules;
}

// The deepest folder of the table that holds `path`; null when none does.
const Rule* ruleOf(const std::vector<Rule>& rules, const std::string& path) {
  const Rule* best = nullptr;
  for (const Rule& rule : rules)
    if (path.rfind(rule.folder, 0) == 0 && (!best || rule.folder.size() > best->folder.size())) best = &rule;
  return best;
}

bool isSource(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".c" || ext == ".inc";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: layering_check SOURCE_ROOT QT_WIDGETS_INCLUDE_DIR QT_NETWORK_INCLUDE_DIR\n";
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path widgetsDir = argv[2];
  const fs::path networkDir = argv[3];
  const std::vector<Rule> rules = readRules(readFile(root / "docs/architecture.md"));
  if (rules.empty()) {
    std::cerr << "docs/architecture.md has no table under \"## What may include what\"\n";
    return 1;
  }

  // Every source of the tree by its path relative to the root.
  std::vector<std::string> files;
  for (const char* top :
       {"common", "sensa", "dng", "preview", "core", "engine", "cli", "app", "tools", "tests", "bench", "fuzz"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top))
      if (entry.is_regular_file() && isSource(entry.path()))
        files.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());

  // A quoted or angled include names a source of the tree when one ends in it;
  // one beside the including file wins over the others.
  const auto resolve = [&files](const std::string& from, const std::string& name) -> std::string {
    const std::string beside = (fs::path(from).parent_path() / name).lexically_normal().generic_string();
    if (std::binary_search(files.begin(), files.end(), beside)) return beside;
    std::string found;
    for (const std::string& file : files) {
      if (file.size() > name.size() && file.compare(file.size() - name.size(), name.size(), name) == 0 &&
          file[file.size() - name.size() - 1] == '/') {
        if (!found.empty()) return found + " (or " + file + ")";
        found = file;
      }
    }
    return found;
  };

  const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  int violations = 0;
  for (const std::string& file : files) {
    const Rule* own = ruleOf(rules, file);
    if (!own) {
      std::cout << file << ": in no folder of the table\n";
      ++violations;
      continue;
    }
    if (own->allowed.count(kAnything)) continue;
    std::istringstream lines(readFile(root / file));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      const std::string name = match[1].str();
      const std::string target = resolve(file, name);
      std::string what;
      if (!target.empty()) {
        if (target.find(" (or ") != std::string::npos) {
          std::cout << file << ":" << number << ": " << name << " names more than one file: " << target << "\n";
          ++violations;
          continue;
        }
        const Rule* theirs = ruleOf(rules, target);
        if (theirs == own) continue;
        what = theirs ? theirs->folder : target;
        bool allowed = false;
        for (const std::string& folder : own->allowed)
          if (what.rfind(folder, 0) == 0) allowed = true;
        if (allowed) continue;
      } else if (name[0] == 'Q' || name.rfind("Qt", 0) == 0) {
        const std::string header = fs::path(name).filename().string();
        what = fs::exists(widgetsDir / header) ? kQtWidgets : fs::exists(networkDir / header) ? kQtNetwork : kQt;
        if (own->allowed.count(what)) continue;
      } else {
        continue;  // the standard library, the system and the other dependencies
      }
      std::cout << file << ":" << number << ": includes " << name << " (" << what << "), which " << own->folder
                << " may not include\n";
      ++violations;
    }
  }
  if (violations > 0) std::cout << violations << " include(s) against docs/architecture.md\n";
  return violations > 0 ? 1 : 0;
}
