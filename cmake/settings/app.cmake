# Application core: the single running copy and the local web service.

# The first port of 127.0.0.1 the running copy tries for its hand-over
# service (it moves up past ports in use); a second start reads the port in
# use from the port file.
qev_setting(QEV_INSTANCE_FIRST_PORT "3874"
  "First port of 127.0.0.1 for the single-instance hand-over service" OVERRIDABLE)
# Sent by the running copy to every accepted connection and compared by a
# second start: exactly 23 ASCII characters, the same in every release.
qev_setting(QEV_INSTANCE_GREETING "QevRemoteDesk-instance1"
  "Greeting of the single-instance service (23 ASCII characters)")
string(LENGTH "${QEV_INSTANCE_GREETING}" app_greeting_length)
if(NOT app_greeting_length EQUAL 23 OR NOT QEV_INSTANCE_GREETING MATCHES "^[ -~]+$")
  message(FATAL_ERROR "QEV_INSTANCE_GREETING must be 23 printable ASCII characters")
endif()

# The local web-service program whose certificate the client keeps: its
# executable's exact file name (processes are matched by it), its host name
# (the stem of the certificate and key file names) and its start command as
# an argument list separated by ";" (empty: the client starts nothing).
qev_setting(QEV_WEB_SERVICE_PROGRAM "qev-web-service"
  "Exact executable name of the local web-service program")
qev_setting(QEV_WEB_SERVICE_HOST "localhost.qevremote.example"
  "Host name of the local web service (stem of its certificate and key files)")
qev_setting(QEV_WEB_SERVICE_START_COMMAND ""
  "Start command of the local web service, arguments separated by ';' (empty: none)")
# The certificate hash's HMAC key is every second character of this text
# (32 characters give the 16 of the key). Changing it forces one download.
qev_setting(QEV_CERT_HASH_KEY_MATERIAL "wq7Xe2vR9cmKd4Tp1sLzh8Gn3bYfu6Aj"
  "32 letters/digits from which the certificate hash key is built" SECRET)
string(LENGTH "${QEV_CERT_HASH_KEY_MATERIAL}" app_hash_material_length)
if(NOT app_hash_material_length EQUAL 32 OR NOT QEV_CERT_HASH_KEY_MATERIAL MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "QEV_CERT_HASH_KEY_MATERIAL must be 32 letters/digits")
endif()
