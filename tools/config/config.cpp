// config: the telephone's configuration command, as it behaves for the VoIP task.
//
//   config get NAME         prints the value of NAME and a line feed
//   config set NAME VALUE   stores VALUE for NAME
//
// Values are kept as "NAME=VALUE" lines in the file named by VOIP_CONFIG_FILE (default "config.txt"
// in the working directory, which is the run's root when the engine runs it). A name not stored there
// is read from the environment setting VOIP_CONFIG_<NAME>; SYSTEM_MODEL and REG_MODE have defaults
// of their own. Exit status 0, or 1 for an unknown name or bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *storeFile()
{
    const char *f = getenv("VOIP_CONFIG_FILE");
    return f && *f ? f : "config.txt";
}

std::vector<std::string> readStore()
{
    std::vector<std::string> lines;
    if (FILE *f = fopen(storeFile(), "r")) {
        char line[1024];
        while (fgets(line, sizeof line, f)) {
            line[strcspn(line, "\r\n")] = '\0';
            if (line[0] != '\0')
                lines.emplace_back(line);
        }
        fclose(f);
    }
    return lines;
}

bool validName(const char *name)
{
    if (*name == '\0')
        return false;
    for (const char *p = name; *p; p++)
        if (!(*p == '_' || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')))
            return false;
    return true;
}

int get(const char *name)
{
    std::string prefix = std::string(name) + "=";
    for (const std::string &l : readStore())
        if (l.compare(0, prefix.size(), prefix) == 0) {
            printf("%s\n", l.c_str() + prefix.size());
            return 0;
        }
    std::string env = std::string("VOIP_CONFIG_") + name;
    if (const char *v = getenv(env.c_str())) {
        printf("%s\n", v);
        return 0;
    }
    if (strcmp(name, "SYSTEM_MODEL") == 0) {
        printf("WIFI-PHONE\n");
        return 0;
    }
    if (strcmp(name, "REG_MODE") == 0) {
        printf("SIP_MODE\n");
        return 0;
    }
    fprintf(stderr, "config: %s is not set\n", name);
    return 1;
}

int set(const char *name, const char *value)
{
    if (strchr(value, '\n') != nullptr) {
        fprintf(stderr, "config: a value is one line\n");
        return 1;
    }
    std::vector<std::string> lines = readStore();
    std::string prefix = std::string(name) + "=";
    bool replaced = false;
    for (std::string &l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) {
            l = prefix + value;
            replaced = true;
        }
    if (!replaced)
        lines.push_back(prefix + value);
    std::string tmp = std::string(storeFile()) + ".new";
    FILE *f = fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        perror("config");
        return 1;
    }
    for (const std::string &l : lines)
        fprintf(f, "%s\n", l.c_str());
    if (fclose(f) != 0 || rename(tmp.c_str(), storeFile()) != 0) {
        perror("config");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "get") == 0 && validName(argv[2]))
        return get(argv[2]);
    if (argc == 4 && strcmp(argv[1], "set") == 0 && validName(argv[2]))
        return set(argv[2], argv[3]);
    fprintf(stderr, "usage: config get NAME | config set NAME VALUE\n");
    return 1;
}
