// The page tests' LAN: interface 1 is the viewed one, on 192.168.1.2/24;
// each case gives the view and the addresses back.
#pragma once
#include "../netdb/fixture.h"

class ViewedLan : public NetDb {
protected:
    void SetUp() override
    {
        NetDb::SetUp();
        saved_view_ = viewed_iface.load();
        viewed_iface.store(1);
        nets[1].ipaddr.store(ip4(192, 168, 1, 2));
        nets[1].netmask.store(ip4(255, 255, 255, 0));
    }
    void TearDown() override
    {
        viewed_iface.store(saved_view_);
        nets[1].ipaddr.store(0);
        nets[1].netmask.store(0);
        NetDb::TearDown();
    }
    int saved_view_ = 0;
};
