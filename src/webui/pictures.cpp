#include "webui/pictures.h"

#include "netdb/hosts.h"
#include "platform/diskfile.h"
#include "platform/listdir.h"
#include "rorez/diskfs.h"
#include "rorez/emfs.h"

#include <cstring>
#include <strings.h>

const char* const BUILTIN_PICTURES[BUILTIN_PICTURES_N] = {
    "pc.gif", "laptop.gif", "rte.jpg", "linux.gif", "msworm.gif",
    "mailbox1.gif", "mailbox2.gif", "iphost.gif", "mspopmsg.gif", "unknown.gif",
};

namespace {
enum Kind { NONE, GIF, JPEG, PNG };

Kind kind_of(const char* name)
{
    const char* dot = strrchr(name, '.');
    if (!dot)
        return NONE;
    if (strcasecmp(dot, ".gif") == 0)
        return GIF;
    if (strcasecmp(dot, ".jpg") == 0 || strcasecmp(dot, ".jpeg") == 0)
        return JPEG;
    if (strcasecmp(dot, ".png") == 0)
        return PNG;
    return NONE;
}

bool in_custom(const char* name)
{
    int fd = plat_file_open_in(CUSTOM_FOLDER, name);
    if (fd < 0)
        return false;
    plat_file_close(fd);
    return true;
}
}  // namespace

bool picture_name_ok(const char* name)
{
    size_t n = strlen(name);
    if (n == 0 || n + sizeof CUSTOM_FOLDER >= HOST_IMAGE_LEN || name[0] == '.' ||
        strspn(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") != n)
        return false;
    return kind_of(name) != NONE && strstr(name, "..") == nullptr;
}

bool known_picture(const char* name)
{
    size_t fl = sizeof CUSTOM_FOLDER - 1;
    if (strncmp(name, CUSTOM_FOLDER, fl) == 0 && name[fl] == '/')
        return picture_name_ok(name + fl + 1) && in_custom(name + fl + 1);
    return picture_name_ok(name) && em_find_asset(name) != nullptr;
}

int custom_pictures(std::vector<std::string>* names)
{
    std::vector<std::string> all;
    int rc = plat_list_dir(CUSTOM_FOLDER, &all);
    names->clear();
    if (rc != 0)
        return rc;
    for (const std::string& n : all)
        if (picture_name_ok(n.c_str()) && in_custom(n.c_str()))
            names->push_back(n);
    return 0;
}

bool picture_bytes_match(const char* name, const unsigned char* data, size_t len)
{
    switch (kind_of(name)) {
    case GIF: return len >= 6 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0);
    case JPEG: return len >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    case PNG: return len >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
    case NONE: break;
    }
    return false;
}
