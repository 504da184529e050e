# Cloud service presenters: the remembered login credential.
#
# The credential the service returns for a trusted login is kept in the login
# history as Base64 of AES-128-CBC over opening marker + credential + closing
# marker. The key and IV are built at run time from the two sources below
# (two characters erased from each). Credentials written under other values
# read back as garbage and are then ignored, so never change these between
# releases.
qev_setting(QEV_LOGIN_CER_KEY_SRC "k4d8s2m7p9x3q1w6e5"
  "18 lowercase letters/digits; characters 8 and 9 erased give the credential key" SECRET)
qev_setting(QEV_LOGIN_CER_IV_SRC "v7n3a2z8c5b1r6t4y9"
  "18 lowercase letters/digits; characters 3 and 4 erased give the credential IV" SECRET)
qev_setting(QEV_LOGIN_CER_MARK_OPEN "QevCerBegin01"
  "13 letters/digits written before the remembered credential" SECRET)
qev_setting(QEV_LOGIN_CER_MARK_CLOSE "QevCerEnd1"
  "10 letters/digits written after the remembered credential" SECRET)
foundation_data_check_form(QEV_LOGIN_CER_KEY_SRC 18 "^[a-z0-9]+$")
foundation_data_check_form(QEV_LOGIN_CER_IV_SRC 18 "^[a-z0-9]+$")
foundation_data_check_form(QEV_LOGIN_CER_MARK_OPEN 13 "^[A-Za-z0-9]+$")
foundation_data_check_form(QEV_LOGIN_CER_MARK_CLOSE 10 "^[A-Za-z0-9]+$")

# A web launch names the address its connection data comes from; only these
# origins (besides the service base itself) are asked, and only over https.
qev_setting(QEV_WEB_CONN_ALLOWED_ORIGINS ""
  "Comma-separated https origins (scheme://host[:port]) a web launch may fetch its connection data from, besides the service base" OVERRIDABLE)
