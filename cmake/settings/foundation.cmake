# Foundation: logging.
# The whole endpoint, scheme included, so that a collector that speaks TLS is
# reached over https (certificate and host name verified); redirects are
# followed to http and https only.
qev_setting(QEV_LOG_UPLOAD_URL "http://log.qevremote.example/log/upload"
  "Full URL (scheme included) that log batches are POSTed to" OVERRIDABLE)
