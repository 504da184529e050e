# Foundation: encrypted data files, application identity and the built-in
# web addresses.

# Stops the configure step when a setting has the wrong length or characters;
# the message names the setting but never shows its value.
function(foundation_data_check_form name length pattern)
  string(LENGTH "${${name}}" actual)
  if(NOT actual EQUAL ${length} OR NOT "${${name}}" MATCHES "${pattern}")
    message(FATAL_ERROR "${name} must be ${length} characters matching ${pattern}")
  endif()
endfunction()

# The storage key and IV are rebuilt at run time from these two texts; files
# written under other values cannot be read back (they are discarded as
# unreadable), so never change them between releases.
qev_setting(QEV_STORAGE_KEY_MATERIAL "q7e1v9r2m3o4t5d6k8s"
  "19 lowercase letters/digits from which the data-file key is built" SECRET)
qev_setting(QEV_STORAGE_IV_MATERIAL "a3f8k2m9x1c7v5b4"
  "16 lowercase letters/digits from which the data-file IV is built" SECRET)
foundation_data_check_form(QEV_STORAGE_KEY_MATERIAL 19 "^[a-z0-9]+$")
foundation_data_check_form(QEV_STORAGE_IV_MATERIAL 16 "^[a-z0-9]+$")

# Identity of this client towards the cloud service: the id travels with
# every enciphered request, the secret signs requests and keys their envelope.
qev_setting(QEV_APP_ID "1234567890"
  "Application id of the service request envelope (10 digits)" SECRET)
qev_setting(QEV_APP_SECRET "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8S9t0U1v2W3x4Y5z6A7b8C9d0E1f2"
  "Application secret of the service request envelope (64 letters/digits)" SECRET)
foundation_data_check_form(QEV_APP_ID 10 "^[0-9]+$")
foundation_data_check_form(QEV_APP_SECRET 64 "^[A-Za-z0-9]+$")

# Web addresses: full URLs with their scheme and without a trailing "/", so
# that tests can point them at plain HTTP on 127.0.0.1.
qev_setting(QEV_SERVICE_BASE_URL "https://service.qevremote.example"
  "Base URL of the cloud service API, update and certificate requests" OVERRIDABLE)
qev_setting(QEV_DOC_BASE_URL "https://doc.qevremote.example"
  "Base URL of the documentation host (help manual, update log)" OVERRIDABLE)
qev_setting(QEV_PASSPORT_BASE_URL "https://passport.qevremote.example"
  "Base URL of the passport host (password recovery page)" OVERRIDABLE)
qev_setting(QEV_REGISTER_BASE_URL "https://reg.qevremote.example"
  "Base URL of the registration host" OVERRIDABLE)
qev_setting(QEV_REGISTER_CHANNEL_CODE "qevdesk"
  "Channel code sent to the registration page")
qev_setting(QEV_PASSWORD_FIND_STATE "Hb7QrTz2Lm9XcV4k"
  "Fixed state value that the password recovery page expects")

# Data files hold one small record; a file larger than this is damaged (or
# planted) and is discarded unread, as an undecodable one is, instead of
# being read whole and deciphered on the main thread before the first window.
qev_setting(QEV_DATA_FILE_MAX_BYTES "16777216"
  "Largest data file read, in bytes; a larger one is discarded as damaged")
# The local web service's certificate and key files are PEM texts of a few
# KB (a certificate chain a few hundred KB at most); a larger one is damaged
# and is not read, so the certificate is asked for again.
qev_setting(QEV_PEM_FILE_MAX_BYTES "524288"
  "Largest certificate or key file read, in bytes; a larger one is treated as damaged")

# The key and IV under which CLoginHistories::getEncodePaw deciphers a
# history password text (16 characters each, used as they stand).
qev_setting(QEV_HISTORY_PAW_KEY "Lh4Wq8Zt2Nc6Vr1Y"
  "16 ASCII letters/digits: key of the login history's password texts" SECRET)
qev_setting(QEV_HISTORY_PAW_IV "Pd7Gk3Xm9Bs5Jf0T"
  "16 ASCII letters/digits: IV of the login history's password texts" SECRET)
foundation_data_check_form(QEV_HISTORY_PAW_KEY 16 "^[A-Za-z0-9]+$")
foundation_data_check_form(QEV_HISTORY_PAW_IV 16 "^[A-Za-z0-9]+$")
