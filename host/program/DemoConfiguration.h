// The demo project, made in one place whichever command asks for it first: a small office floor made
// through the configuration model as an installer would make it, so that the demo shows groups,
// devices, scenes and an effect from the start.
#pragma once

#include "host/catalogue/CatalogueModel.h"
#include "host/objects/HostSession.h"

#include <memory>
#include <string>

// Configures the gateway of a freshly created demo project and saves it; false and why on failure.
bool ConfigureDemo(HostSession& session, std::string* error);

// The demo project's path. A missing demo is made and configured under a temporary name and appears
// complete or not at all; reset makes it anew over the old one (refused while another program edits
// it). Empty and why on failure.
std::string EnsureDemoProject(const std::shared_ptr<const CatalogueModel>& model, bool reset,
                              std::string* error);
