// The one state record of plixa_port, owned by its main routine.
#pragma once

#include "launch/invoking_user.h"
#include "plixa_port/port_options.h"
#include "port/port_device.h"

struct port_state {
    port_options options;
    port_device device;
    invoking_user user; // who PROGRAM runs as under sudo
};
