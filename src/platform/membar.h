// A process-wide memory barrier (membarrier, private expedited): the rare
// side of a reader/deleter pair issues it so that the frequent side needs
// only a compiler barrier.
#pragma once

// Registers the process once; false when the kernel does not offer it.
bool plat_membar_ready();
// Every running thread of the process passes a full barrier before this
// returns. Only after plat_membar_ready() said true.
void plat_membar();
