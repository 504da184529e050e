# Foundation: logging.
qev_setting(QEV_LOG_UPLOAD_URL "http://log.qevremote.example/log/upload"
  "Full URL (scheme included) that log batches are POSTed to" OVERRIDABLE)
