// The site folder named on the command line: found, told to be a site,
// locked for one backup at a time.
#pragma once

#include <string>

// The folder's absolute path, made from path as given; false with the
// reason where it is no folder.
bool resolve_site_folder(const std::string& path, std::string& folder, std::string& error);

// Whether the folder is a site: the top of a git work tree, with an
// inventory. False with what to do where it is not.
bool check_site_folder(const std::string& folder, std::string& error);

// Takes the folder's lock for the run, held until the process ends, or
// returns false where another backup holds it ("busy") or it cannot be
// taken.
bool lock_site_folder(const std::string& folder, std::string& error);

// plixa_banks, beside this program; false with the reason where it is not
// there.
bool find_banks_program(std::string& path, std::string& error);
