// Inside the network database: taking a record out of its bucket's list, the
// same for the three tables (each record has an atomic next and gone).
#pragma once
#include <atomic>
#include <mutex>

enum class Unlink {
    done,    // marked gone and out of the list
    kept,    // found, but going() kept it
    absent,  // not in the list
};

// For a deleter holding its table lock. Under mu, the table's splice lock,
// finds rec in the list from head; then, unless going(rec) keeps it (returns
// false), marks it gone and points its predecessor past it. *succ: its
// successor, or none when it is absent. The record keeps its own next, so a
// walker standing on it goes on. The caller traps on absent, so that the
// trap names its table.
template <class T, class Going>
Unlink bucket_unlink(std::mutex& mu, std::atomic<T*>* head, T* rec, T** succ, Going going)
{
    std::lock_guard<std::mutex> lk(mu);
    std::atomic<T*>* link = head;
    while (link->load() && link->load() != rec)
        link = &link->load()->next;
    if (!link->load()) {
        *succ = nullptr;
        return Unlink::absent;
    }
    // Every next of the table is stored under mu, so rec's reads the same
    // before or after going and gone.
    if (!going(rec)) {
        *succ = rec->next.load();
        return Unlink::kept;
    }
    rec->gone.store(1);
    *succ = rec->next.load();
    link->store(*succ);
    return Unlink::done;
}

template <class T>
Unlink bucket_unlink(std::mutex& mu, std::atomic<T*>* head, T* rec, T** succ)
{
    return bucket_unlink(mu, head, rec, succ, [](T*) { return true; });
}

// Out of its list under mu, for a move to another bucket (see netdb/rekey.h):
// false when it is not there. Its own next is kept.
template <class T>
bool bucket_take_out(std::mutex& mu, std::atomic<T*>* head, T* rec)
{
    std::lock_guard<std::mutex> lk(mu);
    std::atomic<T*>* link = head;
    while (link->load() && link->load() != rec)
        link = &link->load()->next;
    if (!link->load())
        return false;
    link->store(rec->next.load());
    return true;
}

// In front of its list under mu; the record is whole before it is linked.
template <class T>
void bucket_put_in(std::mutex& mu, std::atomic<T*>* head, T* rec)
{
    std::lock_guard<std::mutex> lk(mu);
    rec->next.store(head->load());
    head->store(rec);
}
