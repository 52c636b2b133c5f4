// A small page directory for the server's tests, registered while it lives.
#pragma once
#include "rorez/emfs.h"
#include "rorez/ssi.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

struct TestDir {
    std::vector<EmFile> files;
    std::deque<std::string> data;

    EmFile& add(const char* name, unsigned flags)
    {
        EmFile f{};
        snprintf(f.name, sizeof f.name, "%s", name);
        f.flags = flags;
        files.push_back(f);
        return files.back();
    }
    void page(const char* name, const std::string& text, unsigned flags = EMF_PAGE)
    {
        data.push_back(text);
        EmFile& f = add(name, flags);
        f.data = (const unsigned char*)data.back().data();
        f.length = (unsigned)data.back().size();
    }
    void include(const char* name, EmInclude fn) { add(name, EMF_INCLUDE).include = fn; }
    void variable(const char* name, unsigned number) { add(name, EMF_VARIABLE).length = number; }
    void form(const char* name, EmForm fn, unsigned flags = EMF_FORMPAGE) { add(name, flags).form = fn; }
    void push(const char* name) { add(name, EMF_PUSH); }
    void install()
    {
        for (size_t i = 0; i < files.size(); i++)
            files[i].next = i + 1 < files.size() ? &files[i + 1] : nullptr;
        em_set_directory(files.empty() ? nullptr : &files[0]);
    }
    ~TestDir()
    {
        em_set_directory(nullptr);
        em_set_access_check(nullptr);
        wi_set_exec(nullptr);
        wi_set_varprint(nullptr);
    }
};
