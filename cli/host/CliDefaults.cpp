// The environment and the configuration file of zarvik-cli.
#include "cli/host/CliDefaults.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <sstream>

namespace {

// Collects the port and baud defaults, lowest priority first: LoadDefaults finds the file through
// ConfigFilePath, has ParseConfigText store its values, then lays the environment's over them.
// Each value is stored with its source. An error in the file ends the load before ZARVIK_PORT and
// ZARVIK_BAUD are looked at, so a bad file fails even when both are set.
constexpr char ENV_PORT[] = "ZARVIK_PORT";
constexpr char ENV_BAUD[] = "ZARVIK_BAUD";
constexpr char CONFIG_TAIL[] = "/zarvik/config";

// An empty variable counts as unset, so an empty ZARVIK_PORT leaves the file's port in force.
bool Set(const char* s) { return s != nullptr && *s != '\0'; }

}  // namespace

std::string ConfigFilePath(const std::function<const char*(const char*)>& getenv) {
    if (Set(getenv("XDG_CONFIG_HOME"))) return std::string(getenv("XDG_CONFIG_HOME")) + CONFIG_TAIL;
    // Windows names the user's folder USERPROFILE (and a HOME there may be a Unix path under Wine).
    for (const char* home : {"USERPROFILE", "HOME"})
        if (Set(getenv(home))) return std::string(getenv(home)) + "/.config" + CONFIG_TAIL;
    return "";
}

bool ParseConfigText(const std::string& text, const std::string& path, CliDefaults* defaults, std::string* why) {
    std::istringstream in(text);
    std::vector<CLI::ConfigItem> items;
    // The library reports bad syntax by throwing; it is turned into false and a reason here, so
    // callers need only check the result.
    try {
        items = CLI::ConfigTOML().from_config(in);
    } catch (const CLI::Error& e) {
        *why = path + ": " + e.what();
        return false;
    }
    // Items are stored as they are met: after a false return, defaults may already hold the values
    // of earlier lines.
    for (const CLI::ConfigItem& item : items) {
        // The reader marks the start and end of a section with "++" and "--" items.
        if (item.name == "++" || item.name == "--") continue;
        if (!item.parents.empty()) {
            *why = path + ": [" + item.parents.front() + "]: sections are not read; write " + item.name +
                   " = ... at the top";
            return false;
        }
        // Picks the field to fill, so the checks and the assignment below serve both keys; nullptr
        // stands for an unknown key.
        DefaultValue* target = item.name == CONFIG_KEY_PORT   ? &defaults->port
                               : item.name == CONFIG_KEY_BAUD ? &defaults->baud
                                                              : nullptr;
        if (target == nullptr) {
            *why = path + ": unknown key '" + item.name + "' (known: " + CONFIG_KEY_PORT + ", " + CONFIG_KEY_BAUD + ")";
            return false;
        }
        // A list of two values is refused here, as is an empty string. The text is not checked
        // further: a baud that is no number passes.
        if (item.inputs.size() != 1 || item.inputs.front().empty()) {
            *why = path + ": " + item.name + " needs one value, for example " + item.name +
                   (target == &defaults->port ? " = \"/dev/ttyUSB0\"" : " = 9600");
            return false;
        }
        target->value = item.inputs.front();
        target->source = path;
    }
    return true;
}

bool LoadDefaults(const std::function<const char*(const char*)>& getenv, CliDefaults* defaults, std::string* why) {
    const std::string path = ConfigFilePath(getenv);
    if (!path.empty()) {
        std::ifstream file(path, std::ios::binary);
        if (file.is_open()) {
            std::ostringstream text;
            text << file.rdbuf();
            if (file.bad()) {
                *why = path + ": cannot be read";
                return false;
            }
            if (!ParseConfigText(text.str(), path, defaults, why)) return false;
        }
    }
    // Value and source are replaced together, each key on its own: with only ZARVIK_BAUD set, baud
    // names the variable while port still names the file.
    if (Set(getenv(ENV_PORT))) defaults->port = DefaultValue{getenv(ENV_PORT), ENV_PORT};
    if (Set(getenv(ENV_BAUD))) defaults->baud = DefaultValue{getenv(ENV_BAUD), ENV_BAUD};
    return true;
}
