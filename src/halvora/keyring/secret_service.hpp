#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "halvora/keyring/secret_backend.hpp"

namespace halvora::keyring {

// The desktop's Secret Service (gnome-keyring, KWallet) through libsecret. Items live in the
// default collection with the attributes `app` (the application identifier), `data_dir` (so two
// instances with different data directories keep apart) and `key`. A call that would have to
// show an unlock prompt fails instead.
std::unique_ptr<SecretBackend> make_secret_service(std::string app_identifier,
                                                   const std::filesystem::path& data_dir);

}  // namespace halvora::keyring
