// Where a port command's port and baud rate come from when the command line does not give them:
// the environment (ZARVIK_PORT, ZARVIK_BAUD), then the configuration file (~/.config/zarvik/config,
// in the TOML-like format of the argument library: `port = "/dev/ttyUSB0"`, `baud = 9600`), then the
// built-in default. Each value says where it came from, so that an error can name it.
#pragma once

#include <functional>
#include <string>

struct DefaultValue {
    std::string value;
    std::string source;  // "ZARVIK_PORT", "/home/u/.config/zarvik/config", "" for none
    bool Given() const { return !source.empty(); }
};

struct CliDefaults {
    DefaultValue port, baud;
};

// The keys the file may hold.
constexpr char CONFIG_KEY_PORT[] = "port";
constexpr char CONFIG_KEY_BAUD[] = "baud";

// The file's path from the environment: $XDG_CONFIG_HOME/zarvik/config, else %USERPROFILE% or $HOME
// with /.config/zarvik/config; "" where none is set.
std::string ConfigFilePath(const std::function<const char*(const char*)>& getenv);

// Reads the file's text: false with *why (naming the file) for a key it does not know, a section,
// or a value that is not one value.
bool ParseConfigText(const std::string& text, const std::string& path, CliDefaults* defaults, std::string* why);

// The defaults from the environment and the file (a missing file is no error; one that cannot be
// read is). The environment's values win over the file's.
bool LoadDefaults(const std::function<const char*(const char*)>& getenv, CliDefaults* defaults, std::string* why);
