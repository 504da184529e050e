# Login and main windows.

# The maker's name at the end of the about page's copyright line.
qev_setting(QEV_COMPANY_NAME "塔维云科技有限公司"
  "Company name on the about page's copyright line")
