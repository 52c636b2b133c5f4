#include "webui/pixsel.h"

#include "platform/savefile.h"
#include "rorez/diskfs.h"
#include "rorez/forms.h"
#include "webui/pictures.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
void picture_cell(WebSession* s, const char* name)
{
    char js[4 * 64 + 1];
    wi_js_escape(js, sizeof js, name);
    wi_printf(s, "<td><img src=\"");
    wi_puthtml(s, name);
    wi_printf(s, "\" height=50 width=70 border=0 >");
    wi_printf(s, "<br>\n <input type=radio name=\"imgfile\" value=\"");
    wi_puthtml(s, name);
    wi_printf(s, "\" onClick=\"document.forms.pixlist.imgfile.value ='");
    wi_puthtml(s, js);
    wi_printf(s, "'\">\n");
    wi_printf(s, " ");
    wi_puthtml(s, name);
    wi_printf(s, "</td>\n");
}

// The refusal texts are shown as HTML: they quote nothing the user sent.
char g_error[160];

const char* save_failed(int err)
{
    snprintf(g_error, sizeof g_error, "The picture could not be saved: %s", strerror(err));
    return g_error;
}
}  // namespace

int imglist_ssi(WebSession* s, OpenFile*)
{
    std::vector<std::string> custom;
    custom_pictures(&custom);  // no folder: the built-in pictures alone
    wi_printf(s, "\n<tr>\n");
    unsigned n = 0;
    auto cell = [&](const char* name) {
        if (n > 0 && n % 5 == 0)
            wi_printf(s, "</tr><tr>\n");
        picture_cell(s, name);
        n++;
    };
    for (const char* name : BUILTIN_PICTURES)
        cell(name);
    for (const std::string& name : custom) {
        std::string path = std::string(CUSTOM_FOLDER) + "/" + name;
        cell(path.c_str());
    }
    wi_printf(s, "</tr>\n");
    return 0;
}

const char* imgload_cgi(WebSession* s)
{
    const FormFile* f = wi_formfile(s, "filename");
    if (!f || !f->filename[0])
        return "No upload file specified";
    const char* name = f->filename;
    if (!picture_name_ok(name))
        return "Bad picture name: a plain file name (letters, digits, '.', '_' or '-', no folder, not starting with "
               "'.', at most 56 characters) ending in .gif, .jpg, .jpeg or .png";
    if (!picture_bytes_match(name, f->data, f->len))
        return "Not a picture: the file's content is not the GIF, JPEG or PNG picture its name says";
    std::vector<std::string> custom;
    custom_pictures(&custom);
    bool replaces = false;
    for (const std::string& c : custom)
        replaces = replaces || c == name;
    if (!replaces && (int)custom.size() >= CUSTOM_PICTURES_MAX) {
        snprintf(g_error, sizeof g_error, "The custom folder already holds %d pictures", CUSTOM_PICTURES_MAX);
        return g_error;
    }
    FILE* out = plat_save_begin_in(CUSTOM_FOLDER, name);
    if (!out)
        return save_failed(errno);
    if (fwrite(f->data, 1, f->len, out) != f->len) {
        int err = errno ? errno : EIO;
        plat_save_abandon(out);
        return save_failed(err);
    }
    int rc = plat_save_commit(out, name);
    if (rc != 0)
        return save_failed(-rc);
    wi_redirect(s, "pixsel.htm");
    return nullptr;
}
