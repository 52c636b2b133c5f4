// The menu's options and items. Each item is
//   new Array(label, action, picture, number of sub-items, height, width)
// and its sub-items are the items named after it with _1, _2, ...
// This file passes through the server's include processing: hostmenu.ssi
// writes the LAN List with one entry per computer.

var NoOffFirstLineMenus = 6;      // first-level items
var FirstLineHorizontal = 0;      // the first level is a vertical column
var FirstLineFrame = 'navig';     // where the first level is drawn
var SecLineFrame = 'space';       // where the sub-levels open
var DocTargetFrame = 'space';     // where a plain link opens
var DissapearDelay = 1000;        // milliseconds before an open sub-menu folds in
var UnfoldsOnClick = 0;
var ShowArrow = 1;
var Arrws = ['tri4.gif', 5, 8];   // the arrow of items with sub-items: picture, width, height
var MenuTheme = ['network', 'email', 'helpbar', 'preferences', 'community', 'blocking'];

// Loads a page into frame space and, unless the second name is empty, a bar
// into frame topbar.
function menulink(space, topbar) {
  var top = window.parent;
  if (!top || !top.frames) return;
  if (top.frames['space']) top.frames['space'].location.href = space;
  if (topbar && top.frames['topbar']) {
    var bar = top.frames['topbar'];
    var here = '';
    try { here = bar.location.pathname.replace(/^.*\//, ''); } catch (e) { }
    if (here !== topbar) bar.location.href = topbar;
  }
}

Menu1 = new Array("Network", "javascript:menulink('netmap.htm', 'netbar.htm')", "", 6, 24, 106);
  Menu1_1 = new Array("IP Computers", "javascript:menulink('iphosts.htm', 'netbar.htm')", "", 0, 24, 130);
  var Menu1_2;
<!--#include file="hostmenu.ssi" -->
  if (typeof Menu1_2 == 'undefined' || !Menu1_2) {
    Menu1_2 = new Array("LAN List", "javascript:menulink('machosts.htm', 'netbar.htm')", "", 1, 24, 130);
    Menu1_2_1 = new Array("No computers yet", "javascript:menulink('machosts.htm', 'netbar.htm')", "", 0, 24, 130);
  }
  Menu1_3 = new Array("LAN Info", "javascript:menulink('lanman.htm', 'netbar.htm')", "", 0, 24, 130);
  Menu1_4 = new Array("All Connections", "javascript:menulink('connlist.htm', 'netbar.htm')", "", 0, 24, 130);
  Menu1_5 = new Array("TCP Connections", "javascript:menulink('connlist.htm?prot=tcp', 'netbar.htm')", "", 0, 24, 130);
  Menu1_6 = new Array("UDP Connections", "javascript:menulink('connlist.htm?prot=udp', 'netbar.htm')", "", 0, 24, 130);

Menu2 = new Array("Email", "javascript:menulink('email.htm', 'emailbar.htm')", "", 0, 24, 106);

Menu3 = new Array("Help", "javascript:menulink('helpmain.htm', 'helpbar.htm')", "", 3, 24, 106);
  Menu3_1 = new Array("Report bugs", "javascript:menulink('bugreport.htm', 'helpbar.htm')", "", 0, 24, 115);
  Menu3_2 = new Array("Download", "http://www.marolin.example/download/", "", 0, 24, 115);
  Menu3_3 = new Array("About", "javascript:menulink('helpmain.htm', 'helpbar.htm')", "", 0, 24, 115);

Menu4 = new Array("Preferences", "javascript:menulink('config.htm', 'prefbar.htm')", "", 6, 24, 106);
  Menu4_1 = new Array("General", "javascript:menulink('config.htm', 'prefbar.htm')", "", 0, 24, 115);
  Menu4_2 = new Array("Internet", "javascript:menulink('netcfg.htm', 'prefbar.htm')", "", 0, 24, 115);
  Menu4_3 = new Array("Alerts", "javascript:menulink('alertcfg.htm', 'prefbar.htm')", "", 0, 24, 115);
  Menu4_4 = new Array("Email", "javascript:menulink('emailcfg.htm', 'prefbar.htm')", "", 0, 24, 115);
  Menu4_5 = new Array("Users", "javascript:menulink('usercfg.htm', 'prefbar.htm')", "", 0, 24, 115);
  Menu4_6 = new Array("My Server", "javascript:menulink('zuvedera.htm', 'prefbar.htm')", "", 0, 24, 115);

Menu5 = new Array("Community", "javascript:menulink('comms.htm', 'commbar.htm')", "", 3, 24, 106);
  Menu5_1 = new Array("view/edit", "javascript:menulink('comms.htm', 'commbar.htm')", "", 0, 24, 85);
  Menu5_2 = new Array("add manually", "javascript:menulink('addcomm.htm', 'commbar.htm')", "", 0, 24, 85);
  Menu5_3 = new Array("find/join", "http://www.marolin.example/community/", "", 0, 24, 85);

Menu6 = new Array("Blocking", "javascript:menulink('urls.htm', 'blockbar.htm')", "", 6, 24, 106);
  Menu6_1 = new Array("Site Names", "javascript:menulink('urls.htm', 'blockbar.htm')", "", 1, 24, 115);
    Menu6_1_1 = new Array("Add", "javascript:menulink('editurl.htm', 'blockbar.htm')", "", 0, 24, 65);
  Menu6_2 = new Array("IP Addresses", "javascript:menulink('bipaddr.htm', 'blockbar.htm')", "", 1, 24, 115);
    Menu6_2_1 = new Array("Add", "javascript:menulink('editbip.htm', 'blockbar.htm')", "", 0, 24, 65);
  Menu6_3 = new Array("File Types", "javascript:menulink('bfiletp.htm', 'blockbar.htm')", "", 1, 24, 115);
    Menu6_3_1 = new Array("Add", "javascript:menulink('editft.htm', 'blockbar.htm')", "", 0, 24, 65);
  Menu6_4 = new Array("Ports", "javascript:menulink('bport.htm', 'blockbar.htm')", "", 1, 24, 115);
    Menu6_4_1 = new Array("Add", "javascript:menulink('bport.htm', 'blockbar.htm')", "", 0, 24, 65);
  Menu6_5 = new Array("Content Words", "javascript:menulink('content.htm', 'blockbar.htm')", "", 2, 24, 115);
    Menu6_5_1 = new Array("Suspend", "javascript:menulink('content.htm?op=suspend', 'blockbar.htm')", "", 0, 24, 85);
    Menu6_5_2 = new Array("Resume", "javascript:menulink('content.htm?op=resume', 'blockbar.htm')", "", 0, 24, 85);
  Menu6_6 = new Array("Virus Sigs", "javascript:menulink('virus.htm', 'blockbar.htm')", "", 0, 24, 115);
