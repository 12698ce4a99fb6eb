"""What the browser tests share: headless Chromium driven by Selenium, and a
test case that opens a page, waits until it is live and saves a screenshot of
it at the end. Every wait is for a condition, with a bound."""
import os
import shutil
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

WAIT_S = 60  # bound of every wait; the conditions normally hold within a second


def browser():
    options = webdriver.ChromeOptions()
    profile = tempfile.mkdtemp(prefix="kivo-chromium-")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1400,1700"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                              options=options)
    driver.profile_folder = profile
    return driver


class PageTest(unittest.TestCase):
    screenshots = None  # the folder screenshots go to, set by the test program's command line

    def open_page(self, url):
        """A browser of the test's own on `url`, once the page says it is live."""
        self.driver = browser()
        self.addCleanup(lambda: shutil.rmtree(self.driver.profile_folder, ignore_errors=True))
        self.addCleanup(self.driver.quit)
        self.addCleanup(self.screenshot)
        self.driver.get(url)
        self.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true"
                   and d.find_element(By.ID, "connection").text == "live", "the page is live")

    def screenshot(self, name=None):
        os.makedirs(self.screenshots, exist_ok=True)
        name = name or self.id().split(".")[-1]
        self.driver.save_screenshot(os.path.join(self.screenshots, name + ".png"))

    def until(self, condition, what):
        return WebDriverWait(self.driver, WAIT_S, poll_frequency=0.05).until(condition, "waited for " + what)

    def signal(self, name, tag="*"):
        return self.driver.find_element(By.CSS_SELECTOR, '%s[data-signal="%s"]' % (tag, name))



def run(parser, keep):
    """Runs the test program: PARSER's options and --screenshots from the
    command line, handed to KEEP before any test starts; the rest go to
    unittest."""
    parser.add_argument("--screenshots", required=True)
    options, rest = parser.parse_known_args()
    PageTest.screenshots = options.screenshots
    keep(options)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
