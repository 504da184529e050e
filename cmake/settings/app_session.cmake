# Application core: the in-memory wrapping of passwords in session records.
# The key is the last 16 characters of the first text reversed, the IV the
# second text reversed; nothing stores wrapped passwords, so any pair of
# texts of these lengths works.
qev_setting(QEV_SESSION_PAW_KEY_MATERIAL "x9Tq4Lm8Rv2Kc7Np3W"
  "18 ASCII letters/digits from which the session password key is built" SECRET)
qev_setting(QEV_SESSION_PAW_IV_MATERIAL "Hs5Jd1Fg6Zb0Yw3E"
  "16 ASCII letters/digits from which the session password IV is built" SECRET)
string(LENGTH "${QEV_SESSION_PAW_KEY_MATERIAL}" qev_paw_key_length)
string(LENGTH "${QEV_SESSION_PAW_IV_MATERIAL}" qev_paw_iv_length)
if(NOT qev_paw_key_length EQUAL 18 OR NOT QEV_SESSION_PAW_KEY_MATERIAL MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "QEV_SESSION_PAW_KEY_MATERIAL must be 18 ASCII letters or digits")
endif()
if(NOT qev_paw_iv_length EQUAL 16 OR NOT QEV_SESSION_PAW_IV_MATERIAL MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "QEV_SESSION_PAW_IV_MATERIAL must be 16 ASCII letters or digits")
endif()

# How long a connection attempt may go without a final answer before it is
# ended with "连接超时，请重试", in milliseconds; the environment override lets
# a test make it a few seconds.
qev_setting(QEV_CONNECT_TIMEOUT_MS "60000"
  "Connect time-out of a remote-desktop connection attempt, in ms" OVERRIDABLE)
